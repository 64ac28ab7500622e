// The message texts of the update checks, shown in the menu and the log.
#pragma once

#include <string>

enum UpdateError {
  kCurlNotFound = 0,       // no usable libcurl
  kServerError = 1,        // prefix of an error sent by the tags service
  kRequestFailed = 2,      // prefix of a transfer error, a bad status, a malformed reply
  kMalformedResponse = 3,  // follows kRequestFailed when a reply cannot be used
};

class UpdateErrorTexts {
 public:
  UpdateErrorTexts();
  const std::string& operator[](UpdateError error) const { return texts[error]; }

 private:
  std::string texts[4];
};

// The process-wide texts, defined with the other process-wide objects.
extern const UpdateErrorTexts UpdateErrors;
