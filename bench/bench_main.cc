// orvane-bench: every benchmark of Orvane in one run, then one table of the figures,
// each beside its target and whether the run met it.
//
//   orvane-bench [--quick|--once] [--benchmarks-only] [--keep-home] [Google Benchmark flags…]
//
// --quick runs each benchmark once and briefly: a check that everything runs, not a
// measurement. --once runs each benchmark once for its usual time, so that a profiler
// (callgrind) sees the warm calls outweigh the first. --benchmarks-only leaves out the memory
// figure and the GNOME Files module (for a profiler run over a --benchmark_filter). --keep-home
// leaves the run's temporary home in place and prints where it is (to run the loader under a
// profiler).
//
// Exits 1 when the run could not be set up or a figure could not be measured; a missed
// target is shown in the table, not in the exit status.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bench/bench_environment.h"
#include "bench/bench_figures.h"

namespace orvane::bench {

namespace {

// The run goes one way: main sets these flags, makes the temporary home, registers the benchmarks
// and runs them with a FigureReporter, which keeps a median per name. The row functions then turn
// those medians and the two figures measured apart into rows of a Table, and its print decides the
// exit status. The flags must be set before registration, because repeated and wholeProcesses read
// them there. The strings in names tie both ends together: a median is found only under the exact
// name its benchmark was registered with.
bool quick = false;
bool once = false;
bool benchmarksOnly = false;
bool keepHome = false;

// Collects the median of every benchmark's repetitions (in microseconds) and the
// benchmarks that failed, and prints Google Benchmark's own lines as it goes.
class FigureReporter : public benchmark::ConsoleReporter {
 public:
  FigureReporter() : benchmark::ConsoleReporter(OO_Tabular) {}

  // Called by the library during the run with groups of finished runs. It takes what the table
  // needs from them and then hands the same runs to the base class, so failed ones are printed
  // too.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      // Only the registered name serves as the key. The full benchmark name also carries suffixes
      // for arguments, minimum time and repetitions, which the lookups by names:: would not match.
      // The thread count is put back by hand, giving for example "registry/lookup/threads:8".
      std::string name = run.run_name.function_name;
      if (run.threads > 1) name += "/threads:" + std::to_string(run.threads);
      // A failed run has no usable time, so it leaves its message for Table::missing and no
      // median.
      if (run.error_occurred) {
        errors_[name] = run.error_message;
        continue;
      }
      // With several repetitions the library adds aggregates, of which only the median is kept.
      // With one repetition, as under --quick or --once, it makes no aggregates, so the single run
      // itself stands in for the median.
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
      if (median || single) {
        // The adjusted time is per iteration in the benchmark's own unit. Dividing by the unit's
        // multiplier gives seconds, and 1e6 makes them microseconds: 2500 ns / 1e9 * 1e6 = 2.5.
        // The rows can thus compare figures whatever unit each benchmark reports in.
        medians_[name] =
            run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e6;
        for (const auto& [counter, value] : run.counters) counters_[name][counter] = value.value;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // Empty when the benchmark failed, was filtered out or never ran; errors() tells the first case
  // from the others.
  std::optional<double> median(const std::string& name) const {
    auto it = medians_.find(name);
    if (it == medians_.end()) return std::nullopt;
    return it->second;
  }
  // The median of a benchmark's counter over the repetitions.
  std::optional<double> counter(const std::string& name, const std::string& counter) const {
    auto it = counters_.find(name);
    if (it == counters_.end()) return std::nullopt;
    auto value = it->second.find(counter);
    if (value == it->second.end()) return std::nullopt;
    return value->second;
  }
  const std::map<std::string, std::string>& errors() const { return errors_; }

 private:
  // All three maps use the same key, the registered name plus any "/threads:N".
  std::map<std::string, double> medians_;
  std::map<std::string, std::map<std::string, double>> counters_;
  std::map<std::string, std::string> errors_;
};

// The pattern must hold exactly one conversion for a double, and a literal percent sign would have
// to be doubled. A result longer than 63 bytes is cut off.
std::string format(const char* pattern, double value) {
  char text[64];
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}

std::string microseconds(double value) {
  if (value >= 1000) return format("%.0f µs", value);
  if (value >= 10) return format("%.1f µs", value);
  return format("%.2f µs", value);
}

// Takes microseconds, like every figure here, and only prints nanoseconds: 0.2 becomes "200 ns".
std::string nanoseconds(double microsecondsValue) {
  return format("%.0f ns", microsecondsValue * 1000);
}

// Characters, not bytes: the table holds "µ", "×" and "≤".
std::size_t width(const std::string& text) {
  std::size_t count = 0;
  // Counts the bytes that do not continue a UTF-8 character, those not of the form 10xxxxxx. "µs"
  // is three bytes but counts as 2. printf's own field width counts bytes and would misalign such
  // rows.
  for (const char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

std::string padded(const std::string& text, std::size_t columns) {
  const std::size_t w = width(text);
  // Text already wide enough is returned whole. The test also keeps the unsigned subtraction from
  // wrapping round.
  return w >= columns ? text : text + std::string(columns - w, ' ');
}

// One line of the table. The two last fields are independent: met judges a figure against its
// target, while measuredOK says whether there is a figure at all.
struct Row {
  std::string figure;
  std::string measured;
  std::string target;
  std::optional<bool> met;  // none: no target, or not measured
  // False makes print return false and the program exit with 1. Rows that leave it out of their
  // initialiser count as measured.
  bool measuredOK = true;
};

// Gathers rows in the order they are added and prints them only at the end, when the column widths
// are known. It keeps a reference to the reporter, which must outlive it and must have seen the
// whole run before rows are made from it.
class Table {
 public:
  explicit Table(const FigureReporter& reporter) : reporter_(reporter) {}

  std::optional<double> median(const std::string& name) { return reporter_.median(name); }
  std::optional<double> counter(const std::string& name, const std::string& counter) {
    return reporter_.counter(name, counter);
  }

  // A figure that could not be measured: why, from the benchmark's error if it had one.
  void missing(const std::string& figure, const std::string& name, const std::string& target) {
    auto error = reporter_.errors().find(name);
    const std::string why =
        error != reporter_.errors().end() ? "failed: " + error->second : "not run";
    // The row is marked as not measured, so a benchmark left out by a filter also makes the table
    // incomplete.
    rows_.push_back({figure, why, target, std::nullopt, false});
  }
  void add(Row row) { rows_.push_back(std::move(row)); }
  // A title is an ordinary row with no target and no verdict. It sits in the figure column, so a
  // long title widens that column for all rows.
  void section(const std::string& title) { rows_.push_back({"[" + title + "]", "", "", {}, true}); }

  // Prints the table; false when a figure could not be measured.
  bool print() const {
    // The starting widths are those of the headings "Figure", "Measured" and "Target", so the
    // headings fit even above shorter cells.
    std::size_t columns[3] = {6, 8, 6};
    for (const Row& row : rows_) {
      columns[0] = std::max(columns[0], width(row.figure));
      columns[1] = std::max(columns[1], width(row.measured));
      columns[2] = std::max(columns[2], width(row.target));
    }
    // Four spaces follow each of the three padded columns, and "Met" takes the last three
    // characters. Columns of 6, 8 and 6 would give 20 + 12 + 3 = 35 dashes.
    const std::string rule(columns[0] + columns[1] + columns[2] + std::size_t{4} * 3 + 3, '-');
    std::printf("\nOrvane figures (medians of the repetitions)\n%s\n", rule.c_str());
    std::printf("%s    %s    %s    %s\n", padded("Figure", columns[0]).c_str(),
                padded("Measured", columns[1]).c_str(), padded("Target", columns[2]).c_str(),
                "Met");
    std::printf("%s\n", rule.c_str());
    int targets = 0;
    int met = 0;
    bool complete = true;
    for (const Row& row : rows_) {
      const char* verdict = "";
      // This asks whether a verdict exists, not whether it is good: a missed target holds false
      // and still enters this branch. It counts as a target, adds 0 to met and prints "NO",
      // leaving complete as it was.
      if (row.met) {
        ++targets;
        met += *row.met;
        verdict = *row.met ? "yes" : "NO";
      } else if (!row.measuredOK) {
        verdict = "?";
        complete = false;
      } else if (!row.target.empty()) {
        verdict = "-";
      }
      std::printf("%s    %s    %s    %s\n", padded(row.figure, columns[0]).c_str(),
                  padded(row.measured, columns[1]).c_str(), padded(row.target, columns[2]).c_str(),
                  verdict);
    }
    std::printf("%s\n%d of %d targets met%s\n", rule.c_str(), met, targets,
                complete ? "" : "; some figures could not be measured");
    if (quick) std::printf("(--quick: one brief repetition each; not a measurement)\n");
    return complete;
  }

 private:
  const FigureReporter& reporter_;
  std::vector<Row> rows_;
};

// The container menu is judged against the floor measured in the same run, not a fixed time, so
// the target moves with the machine. With a floor of 4 µs and a menu of 10 µs the row reads 2.5 ×
// floor and meets the limit of 12.0 µs.
void menuRows(Table& table) {
  table.section("menu: real file store and Linux workspace");
  const std::optional<double> floor = table.median(names::floor);
  if (floor) {
    table.add({"floor: open, read, close of the shared domain's file", microseconds(*floor),
               "the unit", std::nullopt});
  } else {
    table.missing("floor: open, read, close of the shared domain's file", names::floor, "");
  }
  // When load has a median but the floor has none, no row is added here; the missing floor row has
  // already marked the table incomplete.
  if (const auto load = table.median(names::load); load && floor) {
    table.add({"load(from:): synchronise and decode",
               microseconds(*load) + format(" = %.1f × floor", *load / *floor), "", std::nullopt});
  } else if (!load) {
    table.missing("load(from:): synchronise and decode", names::load, "");
  }
  const std::string menuFigure = "menu, container kind, 16 favourites";
  if (const auto menu = table.median(names::menuContainer); menu && floor) {
    table.add({menuFigure, microseconds(*menu) + format(" = %.1f × floor", *menu / *floor),
               "≤ 3 × floor = " + microseconds(3 * *floor), *menu <= 3 * *floor});
  } else {
    table.missing(menuFigure, names::menuContainer, "≤ 3 × floor");
  }

  // The key is built as at registration, for example "menu/items/n:10000", without the thousands
  // separator that the printed figure has.
  const auto items = [&](int n) {
    return table.median(names::menuItemsPrefix + std::to_string(n));
  };
  const std::optional<double> one = items(1);
  const std::optional<double> hundred = items(100);
  const std::optional<double> many = items(10000);
  if (one) {
    table.add({"menu, items kind, n = 1", microseconds(*one), "", std::nullopt});
  } else {
    table.missing("menu, items kind, n = 1", names::menuItemsPrefix + std::string("1"), "");
  }
  for (const auto& [n, value] : {std::pair{100, hundred}, std::pair{10000, many}}) {
    const std::string figure = "menu, items kind, n = " + std::string(n == 100 ? "100" : "10,000");
    if (value && one) {
      // Subtracting the menu for one file takes out the fixed cost, which leaves the cost of the n
      // - 1 further files. With 20 µs for one file and 29.9 µs for 100, it is 9.9 / 99 = 0.1 µs,
      // printed as 100 ns per file.
      const double perFile = (*value - *one) / (n - 1);
      table.add({figure,
                 microseconds(*value) + ", " + nanoseconds(perFile) + " per file above n = 1",
                 "≤ 0.2 µs per file", perFile <= 0.2});
    } else {
      table.missing(figure, names::menuItemsPrefix + std::to_string(n), "≤ 0.2 µs per file");
    }
  }
  // A fixed cost plus a steady cost per file can grow at most 100 times when the files do. The
  // limit of 120 leaves room for noise and cache effects, while growth faster than linear goes
  // past it.
  if (hundred && many) {
    table.add({"growth: n = 10,000 over n = 100", format("%.1f ×", *many / *hundred), "≤ 120 ×",
               *many / *hundred <= 120});
  } else {
    table.add({"growth: n = 10,000 over n = 100", "not measured", "≤ 120 ×", std::nullopt, false});
  }
}

void requestRows(Table& table) {
  table.section("request URL: 255-byte identifier, 200-character folder");
  for (const char* c : requestCases) {
    const std::string build = names::buildPrefix + std::string(c);
    // This case has no row for building, so it is passed over instead of being reported as
    // missing. The parsing loop below takes every case.
    if (std::string(c) != "goToFolder+directory") {
      if (const auto value = table.median(build)) {
        table.add({"url(token), " + std::string(c), microseconds(*value), "", std::nullopt});
      } else {
        table.missing("url(token), " + std::string(c), build, "");
      }
    }
  }
  for (const char* c : requestCases) {
    const std::string parse = names::parsePrefix + std::string(c);
    if (const auto value = table.median(parse)) {
      table.add({"fromURL, " + std::string(c), microseconds(*value), "≤ 1.5 µs", *value <= 1.5});
    } else {
      table.missing("fromURL, " + std::string(c), parse, "≤ 1.5 µs");
    }
  }
  // An extra figure with no target: without a median the row is left out and the table still
  // counts as complete.
  if (const auto value = table.median(names::parseTextTerminal)) {
    table.add(
        {"URL::parse of the text + fromURL, openTerminal", microseconds(*value), "", std::nullopt});
  }
}

void storeRows(Table& table) {
  table.section("save(settings:languageCode:in:), real file store, temporary folder");
  const auto unchanged = table.median(names::saveUnchanged);
  const auto changed = table.median(names::saveChanged);
  // The verdict of the unchanged save comes from the file, not from the time. The answer is known
  // only once that benchmark has run; until then it is empty, and the row gets neither "yes" nor
  // "NO".
  const std::optional<bool> untouched = unchangedSaveWroteNothing();
  if (unchanged) {
    table.add({"save, record unchanged",
               microseconds(*unchanged) +
                   (untouched ? (*untouched ? ", file untouched" : ", FILE REWRITTEN") : ""),
               "writes nothing", untouched});
  } else {
    table.missing("save, record unchanged", names::saveUnchanged, "writes nothing");
  }
  if (changed) {
    std::string measured = microseconds(*changed);
    if (unchanged) measured += format(" = %.0f × unchanged", *changed / *unchanged);
    table.add({"save, record changed (two fsyncs)", measured, "", std::nullopt});
  } else {
    table.missing("save, record changed (two fsyncs)", names::saveChanged, "");
  }
}

void registryRows(Table& table) {
  table.section("command registry (per operation; threads: each thread's wall time)");
  const std::pair<const char*, const char*> rows[] = {
      {"register (item(_:_:), evicting), alone", names::registerAlone},
      {"lookup by tag (a copy), alone", names::lookupAlone},
      {"register, 8 threads contending", names::registerContended},
      {"lookup, 8 threads contending", names::lookupContended},
  };
  for (const auto& [figure, name] : rows) {
    if (const auto value = table.median(name)) {
      std::string measured = nanoseconds(*value);
      // The median is one thread's time per operation in microseconds, so eight threads finish 8
      // operations in that time, and operations per microsecond are millions per second. At 0.4 µs
      // the row reads "400 ns, 20.0 M/s together". The 8 must agree with the thread count in the
      // names.
      if (std::strstr(name, "threads:8")) {
        measured += format(", %.1f M/s together", 8 / *value);
      }
      table.add({figure, measured, "", std::nullopt});
    } else {
      table.missing(figure, name, "");
    }
  }
}

void memoryRows(Table& table, const MemoryFigure& memory) {
  table.section("memory: 50 items menus over 10,000 selected files each");
  const std::string figure = "retained bytes per URL to copy";
  // The test for zero URLs also guards the divisions below.
  if (!memory.problem.empty() || memory.retainedURLs == 0) {
    table.add({figure, "failed: " + memory.problem, "≤ 140 bytes", std::nullopt, false});
    return;
  }
  // Everything the menus left allocated is shared out over the URLs, including the registry's
  // other commands. If the last 12 menus' copy commands remain, that is 120,000 URLs, and the
  // limit of 140 bytes allows 16.8 million bytes in all.
  const double perURL =
      static_cast<double>(memory.retainedBytes) / static_cast<double>(memory.retainedURLs);
  // Shown beside the counted bytes for comparison only; the verdict does not use it.
  const double perURLMallinfo =
      static_cast<double>(memory.mallinfoBytes) / static_cast<double>(memory.retainedURLs);
  table.add({figure,
             format("%.1f bytes", perURL) +
                 format(" (%.2f blocks", static_cast<double>(memory.retainedBlocks) /
                                             static_cast<double>(memory.retainedURLs)) +
                 format("; malloc's own count %.1f bytes)", perURLMallinfo),
             "≤ 140 bytes", perURL <= 140});
  table.add({"URLs the registry holds",
             std::to_string(memory.retainedURLs) + " (" + std::to_string(memory.registered) +
                 " of " + std::to_string(memory.registrations) + " commands kept)",
             "", std::nullopt});
}

void nautilusRows(Table& table, const LoaderFigure& loader) {
  table.section("GNOME Files module, background menu, 16 favourites");
  const std::string figure = "menu providers per right-click (loader)";
  const std::string target = "≤ 1.5 × reference";
  if (!loader.available) {
    // The reason can be long (a command to build what is missing); it follows the table.
    table.add({figure, "unavailable (see below the table)", target, std::nullopt, false});
    return;
  }
  table.add({"reference: the same 22 items as constants",
             microseconds(loader.referenceMedianMicroseconds) + " median", "the unit",
             std::nullopt});
  // Both medians come from the same turns, so load on the machine weighs on each. A reference of
  // 200 µs and a module of 280 µs give 1.40, within the 300 µs that the target column would show.
  const double ratio = loader.medianMicroseconds / loader.referenceMedianMicroseconds;
  table.add({figure,
             microseconds(loader.medianMicroseconds) + format(" = %.2f × reference", ratio) + ", " +
                 microseconds(loader.p99Microseconds) + " p99 (" + std::to_string(loader.rounds) +
                 " rounds of " + std::to_string(loader.calls) + " calls)",
             target + " = " + microseconds(1.5 * loader.referenceMedianMicroseconds),
             ratio <= 1.5});
  table.add({"items menu per selected file (module, 10,000 files)",
             nanoseconds(loader.itemsPerFileMicroseconds) + " per file above n = 1",
             "≤ 0.5 µs per file", loader.itemsPerFileMicroseconds <= 0.5});
  // Every right-click's items must go again with the menu Nautilus frees.
  const long growth = loader.residentAfterKilobytes - loader.residentBeforeKilobytes;
  // The limit is on the total growth, not on growth per menu. The difference is signed: memory
  // that shrank shows as a negative number and meets the target.
  table.add({"resident memory growth over " + std::to_string(loader.memoryCalls) + " menus",
             std::to_string(growth) + " KiB (" + std::to_string(loader.residentBeforeKilobytes) +
                 " to " + std::to_string(loader.residentAfterKilobytes) + " KiB)",
             "≤ 1024 KiB", growth <= 1024});
}

void processRows(Table& table) {
  table.section("whole processes in turn with gio info DIR, posix_spawn, 16 favourites");
  const std::string target = "≤ 1.5 × gio info";
  std::string unavailable = orvaneProblem();
  // When neither program can be measured, the reason for gio is the one shown, since both rows
  // need it as their unit.
  if (const std::string gio = gioProblem(); !gio.empty()) unavailable = gio;
  for (const auto& [figure, name] :
       {std::pair{std::string("orvane menu --kind container --target DIR"), names::processMenu},
        std::pair{std::string("orvane status"), names::processStatus}}) {
    // The ratio is the median of the repetitions' own ratios, so it need not equal the two medians
    // divided. Process times of 2, 3 and 10 beside gio times of 2, 1 and 5 give ratios of 1, 3 and
    // 2, with a median of 2, while the medians 3 and 2 would give 1.5.
    const std::optional<double> value = table.median(name);
    const std::optional<double> gio = table.counter(name, counters::gioMicroseconds);
    const std::optional<double> ratio = table.counter(name, counters::ratio);
    if (!unavailable.empty()) {
      table.add({figure, "unavailable: " + unavailable, target, std::nullopt, false});
    } else if (value && gio && ratio) {
      table.add({figure,
                 microseconds(*value) + format(" = %.2f × gio info", *ratio) + " (" +
                     microseconds(*gio) + ")",
                 target, *ratio <= 1.5});
    } else {
      table.missing(figure, name, target);
    }
  }
}

}  // namespace

benchmark::internal::Benchmark* wholeProcesses(benchmark::internal::Benchmark* b) {
  // With manual time the library takes the duration the benchmark reports for each iteration, and
  // one iteration makes each repetition a single process run. The median is then over processes,
  // not over means of several.
  b->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(1);
  if (quick || once) return b->Repetitions(1);
  // An odd number of repetitions makes the median one actual run, the 51st in order of time.
  return b->Repetitions(101)->ReportAggregatesOnly(true);
}

benchmark::internal::Benchmark* repeated(benchmark::internal::Benchmark* b, double minimumSeconds) {
  b->Unit(benchmark::kMicrosecond);
  // The minimum time applies to each repetition. --quick is tested first and wins when --once is
  // given too.
  if (quick) return b->Repetitions(1)->MinTime(0.001);
  if (once) return b->Repetitions(1)->MinTime(minimumSeconds);
  return b->Repetitions(9)->ReportAggregatesOnly(true)->MinTime(minimumSeconds);
}

}  // namespace orvane::bench

// Returns 2 for an argument that neither this loop nor the library knows, 1 when the home cannot
// be made or a figure is missing, and 0 otherwise.
int main(int argc, char** argv) {
  using namespace orvane::bench;
  std::vector<char*> arguments;
  // The repetitions of all benchmarks run in a random order, so that a change in the
  // machine's load during the run weighs on a figure and its unit alike; a later
  // --benchmark_enable_random_interleaving=false on the command line turns it off.
  static char interleaving[] = "--benchmark_enable_random_interleaving=true";
  // The library takes the first entry as the program's name, so it must stay in front of the added
  // flag.
  arguments.push_back(argv[0]);
  arguments.push_back(interleaving);
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--quick") == 0) {
      quick = true;
    } else if (std::strcmp(argv[i], "--once") == 0) {
      once = true;
    } else if (std::strcmp(argv[i], "--benchmarks-only") == 0) {
      benchmarksOnly = true;
    } else if (std::strcmp(argv[i], "--keep-home") == 0) {
      keepHome = true;
    } else {
      arguments.push_back(argv[i]);
    }
  }
  // Counted before the closing null pointer is added, as argc does not include it either.
  int count = static_cast<int>(arguments.size());
  arguments.push_back(nullptr);

  BenchEnvironment* environment = nullptr;
  try {
    environment = &BenchEnvironment::make();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "orvane-bench: cannot set up the run: %s\n", error.what());
    return 1;
  }

  benchmark::Initialize(&count, arguments.data());
  // Initialize has taken out the flags it knows and lowered count, so whatever is left besides the
  // program's name is a mistake. The home is removed here because this return skips the removal at
  // the end.
  if (benchmark::ReportUnrecognizedArguments(count, arguments.data())) {
    environment->remove();
    return 2;
  }
  registerMenuBenchmarks();
  registerRequestBenchmarks();
  registerStoreBenchmarks();
  registerRegistryBenchmarks();
  registerProcessBenchmarks();

  FigureReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  MemoryFigure memory;
  LoaderFigure loader;
  if (benchmarksOnly) {
    // The reason keeps memoryRows from dividing, and loader.available stays false by default. Both
    // figures then count as not measured, so a run with --benchmarks-only exits with 1.
    memory.problem = "left out (--benchmarks-only)";
    loader.note = "left out (--benchmarks-only)";
  } else {
    memory = measureRetainedMemory();
    loader = measureNautilusModule();
  }

  Table table(reporter);
  // The order of these calls is the order of the sections; nothing is printed until print.
  menuRows(table);
  requestRows(table);
  storeRows(table);
  registryRows(table);
  memoryRows(table, memory);
  nautilusRows(table, loader);
  processRows(table);
  const bool complete = table.print();
  if (!loader.available)
    std::printf("GNOME Files module figure unavailable: %s\n", loader.note.c_str());

  if (keepHome) {
    std::printf("The run's home is kept in %s\n", environment->root().c_str());
  } else {
    // The home goes only after all measuring is done, because the benchmarks read the preference
    // file and the selected files' paths under it.
    environment->remove();
  }
  benchmark::Shutdown();
  return complete ? 0 : 1;
}
