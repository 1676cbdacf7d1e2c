// `orvane open URL|- [--dry-run]`: the handler of request URLs. With "-" the URL is
// read from standard input, which is how the extension hands it over, so that the
// token never shows in a process's arguments. The URL is checked against the stored
// token before anything runs; a refused URL runs nothing.
#include <unistd.h>

#include <cerrno>

#include <iostream>
#include <iterator>
#include <sstream>

#include "app/commands/commands.h"
#include "app/configuration_setup.h"
#include "app/process_launcher.h"
#include "app/request_handler.h"
#include "platform/foundation/url.h"
#include "shared/requests/finder_context_menu_request.h"

namespace orvane::app {

namespace {

// Far above the longest request URL the parser accepts (a 16384-byte folder, each
// byte percent-encoded).
constexpr std::size_t maximumURLLength = std::size_t{64} * 1024;

std::optional<std::string> readStandardInput(AppContext& context) {
  std::string text;
  char buffer[4096];
  while (true) {
    const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) {
      context.fail("could not read the request URL from standard input");
      return std::nullopt;
    }
    if (count == 0) break;
    text.append(buffer, static_cast<std::size_t>(count));
    if (text.size() > maximumURLLength) {
      context.fail(
          "refused the request: the text on standard input is too long to be a "
          "request URL. Nothing was run.");
      return std::nullopt;
    }
  }
  // One line, as a person or a program would send it.
  if (text.ends_with("\r\n")) {
    text.resize(text.size() - 2);
  } else if (text.ends_with('\n')) {
    text.pop_back();
  }
  return text;
}

// When the extension started the app, nobody watches its standard error: a failure is
// also shown as a desktop notification, if notify-send is installed.
void notifyDesktop(const std::string& message) {
  const auto program = findProgram("notify-send");
  if (!program) return;
  (void)startDetached(ProgramLaunch{
      *program, {"notify-send", "--app-name=Orvane", "--", "Orvane", message}, std::nullopt});
}

void carryOutRequest(AppContext& context, const std::string& argument, bool dryRun);

void runOpen(AppContext& context, const std::string& argument, bool dryRun) {
  std::ostringstream failures;
  AppContext recording{context.out, failures, context.preferences};
  carryOutRequest(recording, argument, dryRun);
  context.err << failures.str();
  context.exitCode = recording.exitCode;
  if (recording.exitCode != 0 && argument == "-" && !::isatty(STDERR_FILENO)) {
    std::string message = failures.str();
    while (!message.empty() && message.back() == '\n') message.pop_back();
    notifyDesktop(message);
  }
}

void carryOutRequest(AppContext& context, const std::string& argument, bool dryRun) {
  std::string text;
  if (argument == "-") {
    auto read = readStandardInput(context);
    if (!read) return;
    text = std::move(*read);
  } else {
    text = argument;
  }
  if (text.size() > maximumURLLength) {
    context.fail("refused the request: the URL is too long. Nothing was run.");
    return;
  }
  // The configuration must exist already: a first configuration would carry a new
  // token, which no request can know.
  const auto configuration = loadStored(context);
  if (!configuration) return;
  const auto url = URL::parse(text);
  if (!url) {
    context.fail("refused the request: it is not a well-formed URL. Nothing was run.");
    return;
  }
  const auto request = FinderContextMenuRequest::fromURL(*url, configuration->token());
  if (!request) {
    context.fail(
        "refused the request: it is not a valid Orvane request, or it does not carry "
        "this user's token. Nothing was run.");
    return;
  }
  if (dryRun) {
    context.out << "Would " << describeRequest(*request) << ".\n";
    return;
  }
  const auto status = carryOut(*request, *configuration, context);
  if (!status.ok()) context.fail(status.message());
}

}  // namespace

void addOpenCommand(CLI::App& app, AppContext& context) {
  auto* command = app.add_subcommand(
      "open",
      "Carry out a request URL of the extension (orvane-finder://…); \"-\" reads it "
      "from standard input");
  auto url = std::make_shared<std::string>();
  auto dryRun = std::make_shared<bool>(false);
  command->add_option("URL", *url, "The request URL, or - to read it from standard input")
      ->required();
  command->add_flag("--dry-run", *dryRun, "Say what the request asks for and carry out nothing");
  command->callback([&context, url, dryRun] { runOpen(context, *url, *dryRun); });
}

}  // namespace orvane::app
