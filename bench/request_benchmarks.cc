// The request URL both ways, for every case, at the sizes the parser allows for in
// practice: a 255-byte bundle identifier (the longest it accepts) and a 200-character
// folder holding characters that must be percent-encoded.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bench/bench_figures.h"
#include "platform/foundation/url.h"
#include "platform/foundation/uuid.h"
#include "shared/requests/finder_context_menu_request.h"

namespace orvane::bench {

namespace {

// Starts from 12 characters and adds one letter per pass, chosen by the current length: the first
// is 'm' (12 % 26 = 12), then 'n', and so on round the alphabet until the length is exactly 255.
std::string longIdentifier() {
  std::string identifier = "com.example.";
  while (identifier.size() < 255) identifier += static_cast<char>('a' + identifier.size() % 26);
  return identifier;
}

// The start is 37 bytes and each added piece 35, so five pieces give 212 and the cut to 200 falls
// inside the fifth.
std::string longFolder() {
  std::string path = "/home/someone/Client Projects & Notes";
  while (path.size() < 200) path += "/Quarterly report #3 = 50% + drafts";
  path.resize(200);
  // With these pieces byte 200 is the space after "=", which becomes 'x', so the path ends in
  // neither a space nor a slash and keeps its length.
  if (path.back() == '/' || path.back() == ' ') path.back() = 'x';
  return path;
}

struct RequestCase {
  std::string name;
  FinderContextMenuRequest request;
  // The URL the parser reads; the builder's own unless the case is parser-only.
  std::optional<URL> parsed;
  // False keeps the case out of the build benchmarks and has cases() assemble its URL by hand.
  bool buildable = true;
};

// One random token per process, shared by building and parsing, so that the token in each URL is
// the one the parser is given.
const UUID& token() {
  static const UUID value = UUID::random();
  return value;
}

// Filled on the first call and never freed: the registered benchmarks hold pointers to the
// elements, so the vector must not grow or be reordered afterwards.
std::vector<RequestCase>& cases() {
  static std::vector<RequestCase>* const all = [] {
    auto* list = new std::vector<RequestCase>{
        {"launchFavorite", FinderContextMenuRequest::launchFavorite(longIdentifier()), {}},
        {"openTerminal",
         FinderContextMenuRequest::openTerminal(URL::fileURL(longFolder(), true).value()),
         {}},
        {"showHiddenFiles-true", FinderContextMenuRequest::showHiddenFiles(true), {}},
        {"showHiddenFiles-false", FinderContextMenuRequest::showHiddenFiles(false), {}},
        {"goToFolder", FinderContextMenuRequest::goToFolder(), {}},
        {"goToFolder+directory", FinderContextMenuRequest::goToFolder(), {}, false},
    };
    for (RequestCase& c : *list) {
      if (c.buildable) {
        c.parsed = c.request.url(token());
      } else {
        // "/go" with a folder: the parser checks the folder and drops it.
        URLComponents components;
        components.scheme = std::string(FinderContextMenuRequest::scheme);
        components.host = "action";
        components.path = "/go";
        components.queryItems =
            std::vector<URLQueryItem>{{"token", token().uuidString()}, {"directory", longFolder()}};
        c.parsed = components.url();
      }
    }
    return list;
  }();
  return *all;
}

void buildBenchmark(benchmark::State& state, const RequestCase* c) {
  for (auto _ : state) {
    std::optional<URL> url = c->request.url(token());
    benchmark::DoNotOptimize(url);
  }
}

void parseBenchmark(benchmark::State& state, const RequestCase* c) {
  if (!c->parsed) {
    state.SkipWithError("no request URL was formed");
    return;
  }
  // One untimed parse first, so that a rejected or misread URL is reported instead of timed. For
  // "goToFolder+directory" equality with plain goToFolder() also shows that the folder was
  // dropped.
  const std::optional<FinderContextMenuRequest> once =
      FinderContextMenuRequest::fromURL(*c->parsed, token());
  if (!once || !(*once == c->request)) {
    state.SkipWithError("the request URL does not read back as its request");
    return;
  }
  for (auto _ : state) {
    std::optional<FinderContextMenuRequest> request =
        FinderContextMenuRequest::fromURL(*c->parsed, token());
    benchmark::DoNotOptimize(request);
  }
}

// What the containing app does with the text it is handed: URL then request.
void parseTextBenchmark(benchmark::State& state, const RequestCase* c) {
  if (!c->parsed) {
    state.SkipWithError("no request URL was formed");
    return;
  }
  // Made once outside the loop, so the timing covers only reading the text, not writing it.
  const std::string text = c->parsed->absoluteString();
  for (auto _ : state) {
    std::optional<FinderContextMenuRequest> request;
    if (std::optional<URL> url = URL::parse(text)) {
      request = FinderContextMenuRequest::fromURL(*url, token());
    }
    benchmark::DoNotOptimize(request);
  }
}

}  // namespace

void registerRequestBenchmarks() {
  for (const RequestCase& c : cases()) {
    // A parser-only case holds the same request as "goToFolder", so building it would repeat that
    // figure.
    if (c.buildable) {
      repeated(
          benchmark::RegisterBenchmark((names::buildPrefix + c.name).c_str(), buildBenchmark, &c),
          0.05);
    }
    repeated(
        benchmark::RegisterBenchmark((names::parsePrefix + c.name).c_str(), parseBenchmark, &c),
        0.05);
    // Matched by the name given in cases(); renaming the case there would silently drop this
    // benchmark.
    if (c.name == "openTerminal") {
      repeated(benchmark::RegisterBenchmark(names::parseTextTerminal, parseTextBenchmark, &c),
               0.05);
    }
  }
}

}  // namespace orvane::bench
