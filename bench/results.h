// What a benchmark run measured: one value per case (nanoseconds per
// operation, bytes, or a remark), collected from Google Benchmark's medians
// and from the suite's own measurements, then printed as one table.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

struct Measurement {
  double value = 0;
  // A remark shown beside the value (for example whether libcurl was loaded).
  std::string remark;
  bool ok = false;
  bool skipped = false;
  std::string error;
};

class Results {
 public:
  void Set(const std::string& name, double value, const std::string& remark = "");
  void Fail(const std::string& name, const std::string& error);
  void Skip(const std::string& name, const std::string& why);
  const Measurement* Find(const std::string& name) const;
  // Names of the cases that failed, with their errors.
  std::vector<std::string> Failures() const;

 private:
  std::map<std::string, Measurement> measurements_;
};

// Takes each benchmark's median (or its only run in the short mode) as time
// per operation: the run's real time per iteration divided by its counter
// "per", the operations one iteration makes. Prints nothing but progress dots.
class CollectingReporter : public benchmark::BenchmarkReporter {
 public:
  explicit CollectingReporter(Results& results) : results_(results) {}
  bool ReportContext(const Context& context) override;
  void ReportRuns(const std::vector<Run>& runs) override;

 private:
  Results& results_;
};

// The benchmark's name as registered, without the suffixes of its options.
std::string CaseName(const std::string& runName);

struct Options;
// The table: each case, its value, its floors, the ratios and the target.
void PrintTable(const Results& results, const Options& options);
