// Collecting the medians of a run and printing them beside their floors.
#include "results.h"

#include "suite.h"

#include <cstdio>
#include <iostream>

// Results are keyed by case name. The map's operator[] makes the entry on first use, so a second
// call for the same name overwrites value and remark instead of adding a row. The value must
// already be in the unit its row expects, nanoseconds per operation or bytes, because no unit is
// stored with it.
void Results::Set(const std::string& name, double value, const std::string& remark) {
  Measurement& measurement = measurements_[name];
  measurement.value = value;
  measurement.remark = remark;
  measurement.ok = true;
}

// With ok cleared, Describe prints FAILED and Ratio yields nothing for this case, whatever value
// an earlier Set left in the entry. The message itself reaches the reader through Failures, not
// through the table.
void Results::Fail(const std::string& name, const std::string& error) {
  Measurement& measurement = measurements_[name];
  measurement.ok = false;
  measurement.error = error;
}

void Results::Skip(const std::string& name, const std::string& why) {
  Measurement& measurement = measurements_[name];
  measurement.ok = false;
  // This flag is what separates a skip from a failure, as ok is false for both: Failures leaves
  // the case out, and Describe prints the reason kept in error.
  measurement.skipped = true;
  measurement.error = why;
}

// Returns nullptr for a name that was never recorded, which Describe and Ratio accept. The pointer
// leads into the map's own node, so it stays valid while other cases are added and lasts as long
// as this object.
const Measurement* Results::Find(const std::string& name) const {
  auto found = measurements_.find(name);
  return found == measurements_.end() ? nullptr : &found->second;
}

// The lines come out sorted by case name, the order of the map, not in the order the cases ran.
std::vector<std::string> Results::Failures() const {
  std::vector<std::string> failures;
  for (const auto& entry : measurements_) {
    if (!entry.second.ok && !entry.second.skipped) failures.push_back(entry.first + ": " + entry.second.error);
  }
  return failures;
}

// Cuts at the first slash, so "ns_int3/repeats:15" becomes "ns_int3". Without a slash, find
// returns npos and substr keeps the whole name. A registered name must therefore hold no slash of
// its own, or its row would not find it.
std::string CaseName(const std::string& runName) {
  return runName.substr(0, runName.find('/'));
}

// Returning true tells Google Benchmark to go on and run the cases.
bool CollectingReporter::ReportContext(const Context&) { return true; }

void CollectingReporter::ReportRuns(const std::vector<Run>& runs) {
  for (const Run& run : runs) {
    // With several repetitions the single iteration runs are passed over and only the aggregate
    // named "median" counts; mean and deviation are dropped too. With one repetition there are no
    // aggregates, so the iteration run itself is taken.
    bool wanted = run.run_type == Run::RT_Iteration ? run.repetitions <= 1 : run.aggregate_name == "median";
    if (!wanted) continue;
    std::string name = CaseName(run.run_name.str());
    // A run with an error has no meaningful time, so its message is recorded and the conversion
    // below is not reached.
    if (run.error_occurred) {
      results_.Fail(name, run.error_message);
      continue;
    }
    // A case without the counter counts as one operation per iteration.
    auto per = run.counters.find("per");
    double operations = per == run.counters.end() ? 1.0 : static_cast<double>(per->second);
    // The adjusted time is per iteration in the run's own unit, and the multiplier is how many of
    // that unit make a second. So 2.5 ms is divided by 1e3 to 0.0025 s, then becomes 2,500,000 ns;
    // with "per" at 1000 the case is stored as 2500 ns.
    double nanoseconds = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e9;
    results_.Set(name, nanoseconds / operations);
  }
  // Progress goes to stderr so that stdout carries nothing but the table and can be redirected to
  // a file.
  std::cerr << '.' << std::flush;
}

namespace {

// Chooses the scale FormatValue uses; a row's floors are shown in the row's own unit, so both must
// be measured in the same one.
enum class Unit { Time, Bytes };

// The label is what the table shows, while name is the key looked up in Results and must equal the
// registered case name exactly; a misspelt one shows as "-".
struct Floor {
  const char* label;
  const char* name;
};

// The floors may be empty, as for handle_memory, and then the floor and ratio cells hold "-". The
// target is only printed text; nothing compares the measured ratio with it.
struct Row {
  const char* label;
  const char* name;
  Unit unit;
  std::vector<Floor> floors;
  const char* target;
};

// The rows in the order of the table; a ratio is taken against each floor.
const std::vector<Row> kRows = {
    {"`NS:NAME(i, 2, 3)` returning int, compiled loop", "ns_int3", Unit::Time,
     {{"C", "c_int3"}, {"FFI", "ffi_int3"}}, "<= 1.2x C; <= 1.5x FFI"},
    {"the same with `jit.off()` (interpreted)", "ns_int3_interpreted", Unit::Time,
     {{"C", "c_int3_interpreted"}}, "<= 1.5x C"},
    {"  the FFI floor with `jit.off()`", "ffi_int3_interpreted", Unit::Time, {{"C", "c_int3_interpreted"}},
     "- (what a call path through the FFI costs interpreted)"},
    {"`NS:NAME()`, 0 arguments, compiled loop", "ns_int0", Unit::Time,
     {{"C", "c_int0"}, {"FFI", "ffi_int0"}}, "<= 1.2x C"},
    {"  the same with the namespace in a local (no global table miss)", "ns_int0_local_space", Unit::Time,
     {{"C", "c_int0"}}, "- (what the global table's miss costs)"},
    {"  the same with the native's function in a local (no lookup)", "ns_int0_local_function", Unit::Time,
     {{"C", "c_int0"}}, "- (what both lookups cost)"},
    {"`NS:NAME(i, 2, .., 8)`, 8 arguments, compiled loop", "ns_int8", Unit::Time,
     {{"C", "c_int8"}, {"FFI", "ffi_int8"}}, "<= 1.2x C (as 3 arguments)"},
    {"`NS:NAME(ped, 2, 3)`, a handle argument, compiled loop", "ns_pedarg3", Unit::Time, {{"C", "c_pedarg3"}},
     "<= 1.2x C (as 3 arguments)"},
    {"`native.call(\"NS\", \"NAME\", i, 2, 3)`", "call_int3", Unit::Time, {{"C", "c_int3"}}, "<= 1.5x C"},
    {"`NS:_0x...(i, 2, 3)`, the hash name", "ns_int3_hash", Unit::Time, {{"current name", "ns_int3"}},
     "1.0x (within noise)"},
    {"`NS:_OLD_NAME(i, 2, 3)`, an old name after its first call", "ns_int3_old", Unit::Time,
     {{"current name", "ns_int3"}}, "1.0x (within noise)"},
    {"handle result, same handle each call", "ns_ped3", Unit::Time, {{"int result", "ns_int3"}}, "<= 1.2x"},
    {"handle result, a new handle each call", "ns_newped3", Unit::Time, {{"int result", "ns_int3"}}, "<= 3x"},
    {"  memory kept per handle after a full collection", "handle_memory", Unit::Bytes, {}, "0 B"},
    {"Vector3 result", "ns_vec3", Unit::Time, {{"int result", "ns_int3"}, {"C", "c_vec3"}}, "<= 1.5x int result"},
    {"reading `v.x` of a Vector3, compiled", "vector_x", Unit::Time, {{"table field", "table_x"}}, "<= 5 ns"},
    {"the same with `jit.off()` (interpreted)", "vector_x_interpreted", Unit::Time,
     {{"table field", "table_x_interpreted"}}, "- (no target: this is the C `__index`)"},
    {"  the same, `jit.off()` after reads with it on", "vector_x_interpreted_late", Unit::Time,
     {{"table field", "table_x_interpreted"}}, "- (no target: this is the C `__index`)"},
    {"loading the real 7132-native database", "database_load", Unit::Time,
     {{"read + json::parse", "database_parse"}}, "<= 1.2x"},
    {"one frame, 10 scripts, empty OnTick, per script", "frame_scripts_10", Unit::Time,
     {{"bare states, OnTick looked up and pcalled", "frame_bare_10"},
      {"the same on one shared arena, as scripts", "frame_bare_shared_10"}}, "<= 1.3x"},
    {"one frame, 100 scripts, empty OnTick, per script", "frame_scripts", Unit::Time,
     {{"bare states, OnTick looked up and pcalled", "frame_bare"},
      {"the same on one shared arena, as scripts", "frame_bare_shared"}}, "<= 1.3x"},
    {"one frame, 300 scripts, empty OnTick, per script", "frame_scripts_300", Unit::Time,
     {{"bare states, OnTick looked up and pcalled", "frame_bare_300"},
      {"the same on one shared arena, as scripts", "frame_bare_shared_300"}}, "<= 1.3x"},
    {"a fresh script state after a full collection", "state_memory", Unit::Bytes,
     {{"bare state + standard libraries", "bare_state_memory"},
      {"the same + the 172 `VK_` globals", "bare_keys_state_memory"}}, "<= 1.3x"},
    {"start-up per script after the first", "script_startup", Unit::Time,
     {{"bare state + libraries + same script", "bare_startup"},
      {"the same on one shared arena, as scripts", "bare_startup_shared"}}, "<= 1.5x"},
    {"resuming a thread waiting in `tarvik.wait(0)`", "thread_resume", Unit::Time,
     {{"a bare coroutine resumed from C", "coroutine_resume"}}, "<= 1.3x"},
    {"`tarvik.call` of an export with 3 numbers", "export_call", Unit::Time,
     {{"lua_pcall into another state, copied by hand", "bare_state_call"}}, "<= 1.5x"},
    {"a frame with the console closed", "console_closed", Unit::Time,
     {{"the hotkey's key-state read alone", "console_key_read"}}, "<= 1.2x (nothing beyond the key read)"},
    {"a Tab in the console over the real database and the globals", "console_tab", Unit::Time,
     {{"prefix lookup in one sorted list of all names", "console_sorted_lookup"}}, "< 1 ms"},
    {"the console showing a 10,000-entry table", "console_big_table", Unit::Time,
     {{"the same line run showing the table's size", "console_table_size"}}, "< 5 ms"},
    {"start-up with `auto_updates` off (tarvik-host, 1 frame)", "host_startup", Unit::Time, {},
     "no libcurl load unless a check runs"},
    {"start-up with the real database, unchanged since the last start, minus the same with `{}`", "host_startup_database",
     Unit::Time, {{"read + json::parse", "database_parse"}}, "<= 1.1x"},
};

// Picks the largest fitting unit: 1536 bytes give "1.5 KB", 2,500,000 ns give "2.5 ms" and 1500 ns
// give "1.5 us". Below 10 ns two decimals are kept, since whole nanoseconds would hide most of the
// difference between a case and its floor: 4.2 gives "4.20 ns", 42 gives "42 ns".
std::string FormatValue(double value, Unit unit) {
  char text[64];
  if (unit == Unit::Bytes) {
    if (value >= 1024) std::snprintf(text, sizeof text, "%.1f KB", value / 1024);
    else std::snprintf(text, sizeof text, "%.0f B", value);
  } else if (value >= 1e6) {
    std::snprintf(text, sizeof text, "%.1f ms", value / 1e6);
  } else if (value >= 1e3) {
    std::snprintf(text, sizeof text, "%.1f us", value / 1e3);
  } else {
    std::snprintf(text, sizeof text, value < 10 ? "%.2f ns" : "%.0f ns", value);
  }
  return text;
}

std::string Describe(const Measurement* measurement, Unit unit) {
  if (measurement == nullptr) return "-";
  // Must come before the test of ok, because a skipped case has ok false as well and would
  // otherwise read FAILED.
  if (measurement->skipped) return "skipped (" + measurement->error + ")";
  if (!measurement->ok) return "FAILED";
  std::string text = FormatValue(measurement->value, unit);
  if (!measurement->remark.empty()) text += ", " + measurement->remark;
  return text;
}

// Gives an empty string when either side is missing, failed or skipped, or when the floor is not
// positive, which also keeps the division from a zero floor. JoinCell then drops that part.
std::string Ratio(const Measurement* value, const Measurement* floor, const char* label) {
  if (value == nullptr || floor == nullptr || !value->ok || !floor->ok || floor->value <= 0) return "";
  char text[96];
  // Both formats take the label, so the argument list stays the same; the second only avoids a
  // trailing space when the label is empty. A value of 12 over a floor of 8 with label "C" gives
  // "1.50x C".
  std::snprintf(text, sizeof text, *label ? "%.2fx %s" : "%.2fx%s", value->value / floor->value, label);
  return text;
}

// Empty parts leave no stray comma: "1.10x C" and an empty ratio join to "1.10x C". A cell with
// nothing in it becomes "-", so no table cell is blank.
std::string JoinCell(const std::vector<std::string>& parts) {
  std::string cell;
  for (const std::string& part : parts) {
    if (part.empty()) continue;
    if (!cell.empty()) cell += ", ";
    cell += part;
  }
  return cell.empty() ? "-" : cell;
}

}  // namespace

void PrintTable(const Results& results, const Options& options) {
  // Ends the line of progress dots on stderr before the table starts.
  std::cerr << '\n';
  if (options.shortMode) std::cout << "Short run (times mean nothing here):\n\n";
  else std::cout << "Medians of " << options.repetitions << " repetitions in this run:\n\n";
  // A Markdown table of five columns; the row printed in the loop must keep the same number of
  // cells.
  std::cout << "| case | now | floor | ratio now | target |\n|---|---|---|---|---|\n";
  // The table follows kRows, not the recorded results: a row without a measurement is still
  // printed with "-", and a recorded name that no row or floor mentions does not appear.
  for (const Row& row : kRows) {
    const Measurement* value = results.Find(row.name);
    std::vector<std::string> floors;
    std::vector<std::string> ratios;
    for (const Floor& floor : row.floors) {
      const Measurement* floorValue = results.Find(floor.name);
      // The label stays even when the floor has no value, so a missing one reads "C -" and the
      // reader sees which floor is absent.
      floors.push_back(std::string(floor.label) + " " + Describe(floorValue, row.unit));
      // With one floor the ratio needs no name.
      ratios.push_back(Ratio(value, floorValue, row.floors.size() > 1 ? floor.label : ""));
    }
    std::cout << "| " << row.label << " | " << Describe(value, row.unit) << " | " << JoinCell(floors) << " | "
              << JoinCell(ratios) << " | " << row.target << " |\n";
  }
}
