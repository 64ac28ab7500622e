// The texts behind UpdateErrors, in the order of UpdateError.
#include "updates/update_errors.h"

UpdateErrorTexts::UpdateErrorTexts()
    : texts{"Error: libcurl.dll not found!", "Server responded with error: ", "HTTP request failed: ",
            "Malformed server response"} {}
