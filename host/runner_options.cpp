// Parsing of tarvik-host's flags.
#include "host/runner_options.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

// Turns the runner's command line into a RunnerOptions, and holds the usage text main prints for
// --help and after a bad line. ParseRunnerOptions walks the arguments once from left to right and
// hands compound values such as VK@FRAME to small parsers, which split at a separator and read
// their numbers through ParseUnsigned. Native results end as 64-bit words, with floats stored by
// their bits. The walk stops at the first bad argument with a message in error; options then still
// holds what came before it, so use it only when true is returned.
const char kRunnerUsage[] =
    "usage: tarvik-host [--plugin PATH] [--frames N] [--frame-ms MS] [--press VK@FRAME]...\n"
    "                   [--hold VK@FROM-TO]... [--type TEXT@FRAME]... [--trace-natives FILE] [--native-result 0xHASH=VALUE]...\n"
    "                   [--game-version N] [--script-stack KB] [--screen-dump FILE]\n"
    "                   [--screenshot FRAME:FILE.png]... [--unload free|exit] [--debug] [--help]\n"
    "       tarvik-host --write-definitions DIR\n"
    "  Runs the plugin with the current directory as the game folder.\n"
#if defined(_WIN32)
    "  --plugin PATH          the plugin library (default: Tarvik.asi in the current folder)\n"
#else
    "  --plugin PATH          the plugin library (default: libtarvik.so beside tarvik-host)\n"
#endif
    "  --frames N             game frames to run (default 300; with --debug, until stopped)\n"
    "  --frame-ms MS          milliseconds the tick count advances per frame (default 16)\n"
    "  --press VK@FRAME       key-down of virtual key VK (decimal or 0x-hex) at frame FRAME\n"
    "                         (counted from 0), key-up one frame later\n"
    "  --hold VK@FROM-TO      hold virtual key VK from frame FROM to frame TO as a keyboard\n"
    "                         does: key-down at FROM, repeated key-downs 500 ms later and then\n"
    "                         every 33 ms of the tick count, key-up at TO\n"
    "  --type TEXT@FRAME      type TEXT at frame FRAME as a US English keyboard does, each\n"
    "                         character as its key presses (Shift around shifted ones);\n"
    "                         \\n is Enter, \\t Tab, \\\\ a backslash\n"
    "  --trace-natives FILE   append a line per native call: frame, hash, pushed slots\n"
    "  --native-result 0xHASH=VALUE\n"
    "                         that native returns VALUE: an integer (decimal or 0x-hex),\n"
    "                         a float with a decimal point, or vec:X,Y,Z\n"
    "  --game-version N       what getGameVersion reports (default 10)\n"
    "  --script-stack KB      the script thread's stack (on Windows its fiber's), as small as\n"
    "                         the game's can be (default: the system's)\n"
    "  --unload free|exit     after the frames, unload the plugin (free, the default) or end\n"
    "                         the process with it loaded, as a game that quits (exit)\n"
    "  --screen-dump FILE     append a line per drawing call of the menu natives:\n"
    "                           FRAME text X Y SCALE R G B A STRING\n"
    "                           FRAME rect CX CY W H R G B A\n"
    "                           FRAME notify MS STRING\n"
    "                           FRAME sound NAME SET\n"
    "  --screenshot FRAME:FILE.png\n"
    "                         save what frame FRAME drew as a 1920x1080 PNG picture\n"
    "  --debug                the debugger server on (port debugger_port of Settings.json),\n"
    "                         frames in real time, about 60 a second\n"
    "  --write-definitions DIR\n"
    "                         write the editor definitions for Tarvik/Natives.json into DIR\n"
    "                         and exit, without loading the plugin or running frames\n"
    "  --help                 show this and exit\n";

namespace {

// Base 0 lets strtoull read decimal, 0x-hex and, after a leading 0, octal: "0x1B" gives 27 and
// "010" gives 8. The whole text must be a number no larger than max; value is left untouched on
// failure.
bool ParseUnsigned(const std::string& text, std::uint64_t max, std::uint64_t& value) {
  // strtoull accepts a minus sign and wraps, so "-1" would otherwise come back as the largest
  // 64-bit number. Empty text would pass the end test below as 0.
  if (text.empty() || text[0] == '-' || text[0] == '+' || text[0] == ' ') return false;
  // strtoull sets errno on overflow but does not clear it on success, so an old error would fail a
  // good number.
  errno = 0;
  char* end = nullptr;
  unsigned long long parsed = std::strtoull(text.c_str(), &end, 0);
  if (errno != 0 || *end != '\0' || parsed > max) return false;
  value = parsed;
  return true;
}

// A negative number is decimal only and is kept as its two's complement: "-5" becomes
// 0xFFFFFFFFFFFFFFFB. "-0x10" fails, because base 10 stops at the x.
bool ParseInteger(const std::string& text, std::uint64_t& value) {
  if (!text.empty() && text[0] == '-') {
    errno = 0;
    char* end = nullptr;
    long long parsed = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || end == text.c_str() + 1) return false;
    value = static_cast<std::uint64_t>(parsed);
    return true;
  }
  return ParseUnsigned(text, UINT64_MAX, value);
}

// The text must be used up, so "1.5f" fails at the f. A number too large for a float fails through
// errno. value may be overwritten even when the result is false.
bool ParseFloat(const std::string& text, float& value) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  value = std::strtof(text.c_str(), &end);
  return errno == 0 && *end == '\0';
}

// The float's bits fill the low half of the slot and the high half is zero: 1.0 gives 0x3F800000.
// A plain cast would store the integer 1 instead.
std::uint64_t FloatSlot(float value) {
  std::uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

bool ParseKeyPress(const std::string& text, KeyPress& press) {
  size_t at = text.find('@');
  // Without this test at + 1 would wrap to 0, and a bare "13" would serve as both key and frame.
  if (at == std::string::npos) return false;
  std::uint64_t key = 0;
  std::uint64_t frame = 0;
  if (!ParseUnsigned(text.substr(0, at), UINT32_MAX, key)) return false;
  if (!ParseUnsigned(text.substr(at + 1), UINT32_MAX, frame)) return false;
  press = KeyPress{static_cast<DWORD>(key), frame};
  return true;
}

bool ParseKeyHold(const std::string& text, KeyHold& hold) {
  size_t at = text.find('@');
  // The dash is looked for after the '@' only: "0x28@10-70" gives key 40, from 10 and to 70.
  size_t dash = text.find('-', at == std::string::npos ? 0 : at);
  if (at == std::string::npos || dash == std::string::npos) return false;
  std::uint64_t key = 0;
  if (!ParseUnsigned(text.substr(0, at), UINT32_MAX, key)) return false;
  if (!ParseUnsigned(text.substr(at + 1, dash - at - 1), UINT32_MAX, hold.from)) return false;
  if (!ParseUnsigned(text.substr(dash + 1), UINT32_MAX, hold.to)) return false;
  hold.key = static_cast<DWORD>(key);
  // HoldMessagesAt subtracts from from to without a sign, so the order must hold. Equal frames are
  // allowed: key-down and key-up then fall in the same frame.
  return hold.from <= hold.to;
}

// TEXT@FRAME: the text may hold '@' itself, so the frame follows the last one.
bool ParseTypedText(const std::string& value, TypedText& typed, std::string& error) {
  std::size_t at = value.rfind('@');
  std::uint64_t frame = 0;
  if (at == std::string::npos || !ParseUnsigned(value.substr(at + 1), UINT32_MAX, frame)) {
    error = "bad typed text " + value + " (want TEXT@FRAME)";
    return false;
  }
  if (!UnescapeTypedText(value.substr(0, at), typed.text)) {
    error = "bad typed text " + value + " (the escapes are \\n, \\t and \\\\)";
    return false;
  }
  // A trial run whose messages are thrown away. main builds them again when it schedules the keys
  // and ignores the result there, so text that cannot be typed has to be refused here.
  std::vector<host::KeyMessage> messages;
  std::string problem;
  if (!TypedKeyMessages(typed.text, messages, problem)) {
    error = "bad typed text " + value + ": " + problem;
    return false;
  }
  typed.frame = frame;
  return true;
}

bool ParseScreenshot(const std::string& text, Screenshot& shot) {
  // The first colon ends the frame number, so a drive letter stays in the file name: "30:C:\a.png"
  // gives frame 30 and C:\a.png.
  size_t colon = text.find(':');
  if (colon == std::string::npos || colon + 1 == text.size()) return false;
  shot.file = text.substr(colon + 1);
  return ParseUnsigned(text.substr(0, colon), UINT32_MAX, shot.frame);
}

bool ParseNativeResult(const std::string& text, NativeResult& result) {
  size_t equals = text.find('=');
  if (equals == std::string::npos) return false;
  if (!ParseUnsigned(text.substr(0, equals), UINT64_MAX, result.hash)) return false;
  return ParseNativeResultValue(text.substr(equals + 1), result.words);
}

}  // namespace

// The form of the text picks the type: "vec:1,2,3" gives three float words, "1.5" one float word
// (0x3FC00000) and "15" one integer word. "1e3" has no point, so it is read as an integer and
// fails. After a failure words may hold the components read so far.
bool ParseNativeResultValue(const std::string& text, std::vector<std::uint64_t>& words) {
  words.clear();
  if (text.compare(0, 4, "vec:") == 0) {
    std::string rest = text.substr(4);
    for (int component = 0; component < 3; ++component) {
      size_t comma = rest.find(',');
      // The first two components need a comma after them and the third must have none, so both
      // "vec:1,2" and "vec:1,2,3,4" fail.
      if ((component < 2) != (comma != std::string::npos)) return false;
      float value = 0;
      if (!ParseFloat(rest.substr(0, comma), value)) return false;
      words.push_back(FloatSlot(value));
      rest = comma == std::string::npos ? "" : rest.substr(comma + 1);
    }
    return true;
  }
  // This matters for hex text with a point: strtof would read "0x1.8" as 1.5, while the integer
  // path refuses it.
  bool isHex = text.compare(0, 2, "0x") == 0 || text.compare(0, 2, "0X") == 0;
  if (!isHex && text.find('.') != std::string::npos) {
    float value = 0;
    if (!ParseFloat(text, value)) return false;
    words.push_back(FloatSlot(value));
    return true;
  }
  std::uint64_t value = 0;
  if (!ParseInteger(text, value)) return false;
  words.push_back(value);
  return true;
}

// A flag given twice keeps its last value, except the ones that append to a list, such as --press
// and --hold.
bool ParseRunnerOptions(int argc, char** argv, RunnerOptions& options, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    std::string flag = argv[i];
    if (flag == "--help") {
      options.help = true;
      // Arguments after --help are not looked at, but a bad one before it has already failed.
      return true;
    }
    if (flag == "--debug") {
      options.debug = true;
      continue;
    }
    // Flags without a value must be handled above this point, or they would fail as the last
    // argument and otherwise swallow the next one.
    if (i + 1 >= argc) {
      error = flag.compare(0, 2, "--") == 0 ? flag + " needs a value" : "unexpected argument " + flag;
      return false;
    }
    // The next argument is taken as it stands, even when it looks like a flag: "--plugin --debug"
    // names a plugin called --debug.
    std::string value = argv[++i];
    std::uint64_t number = 0;
    if (flag == "--plugin") {
      options.plugin = value;
    } else if (flag == "--frames") {
      // The comma operator sets the message and then returns false. The limit keeps the cast to
      // int below in range.
      if (!ParseUnsigned(value, INT32_MAX, number)) return error = "bad frame count " + value, false;
      options.frames = static_cast<int>(number);
      // With --debug, main runs frames until it is stopped unless this is set.
      options.framesGiven = true;
    } else if (flag == "--frame-ms") {
      if (!ParseUnsigned(value, UINT32_MAX, number)) return error = "bad frame length " + value, false;
      options.frameMs = static_cast<DWORD>(number);
    } else if (flag == "--press") {
      KeyPress press{};
      if (!ParseKeyPress(value, press)) return error = "bad key press " + value + " (want VK@FRAME)", false;
      options.presses.push_back(press);
    } else if (flag == "--hold") {
      KeyHold hold{};
      if (!ParseKeyHold(value, hold)) return error = "bad key hold " + value + " (want VK@FROM-TO, FROM <= TO)", false;
      options.holds.push_back(hold);
    } else if (flag == "--type") {
      TypedText typed{};
      if (!ParseTypedText(value, typed, error)) return false;
      options.typed.push_back(typed);
    } else if (flag == "--trace-natives") {
      options.traceFile = value;
    } else if (flag == "--native-result") {
      NativeResult result{};
      if (!ParseNativeResult(value, result)) return error = "bad native result " + value, false;
      options.results.push_back(result);
    } else if (flag == "--screen-dump") {
      options.screenDumpFile = value;
    } else if (flag == "--screenshot") {
      Screenshot shot{};
      if (!ParseScreenshot(value, shot)) return error = "bad screenshot " + value + " (want FRAME:FILE.png)", false;
      options.screenshots.push_back(shot);
    } else if (flag == "--write-definitions") {
      // main takes an empty definitionsDir to mean the flag was not given and would run the plugin
      // instead.
      if (value.empty()) return error = "--write-definitions needs a folder", false;
      options.definitionsDir = value;
    } else if (flag == "--script-stack") {
      // From 64 KB to 1048576 KB, which is 1 GB, so the product in bytes fits even a 32-bit
      // size_t.
      if (!ParseUnsigned(value, 1u << 20, number) || number < 64) return error = "bad script stack " + value + " (want KB, 64 or more)", false;
      options.scriptStackBytes = static_cast<std::size_t>(number) * 1024;
    } else if (flag == "--unload") {
      if (value != "free" && value != "exit") return error = "bad unload " + value + " (want free or exit)", false;
      options.exitWithPlugin = value == "exit";
    } else if (flag == "--game-version") {
      if (!ParseInteger(value, number)) return error = "bad game version " + value, false;
      // Going through the signed type brings a negative version back: "-1" was stored as all one
      // bits and becomes -1 again.
      options.gameVersion = static_cast<int>(static_cast<std::int64_t>(number));
    } else {
      error = "unknown flag " + flag;
      return false;
    }
  }
  return true;
}
