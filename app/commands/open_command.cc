// `orvane open URL|- [--dry-run] [--notify|--no-notify]`: the handler of request URLs.
// With "-" the URL is read from standard input, which is how the extension hands it
// over, so that the token never shows in a process's arguments. The URL is checked
// against the stored token before anything runs; a refused URL runs nothing.
//
// A failure or refusal is printed on standard error and, when the extension started
// the app (the URL on standard input, standard error not a terminal), also shown as a
// desktop notification with the same message; --notify and --no-notify decide
// instead.
#include <unistd.h>

#include <cerrno>

#include <iostream>
#include <iterator>
#include <sstream>

#include "app/app_context.h"
#include "app/commands/commands.h"
#include "app/configuration_setup.h"
#include "app/printable.h"
#include "app/request_diagnosis.h"
#include "app/request_handler.h"
#include "platform/foundation/url.h"
#include "platform/linux/desktop_notification.h"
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

// The messages printed on err, for a notification, never with a token.
std::string notificationBody(const std::string& printed) {
  return withoutTokens(messageLines(printed));
}

// What became of one request, for the notification's summary: empty when it was
// carried out.
struct Outcome {
  std::string summary;
};

Outcome carryOutRequest(AppContext& context, const std::string& argument, bool dryRun);

Outcome refused() { return {"Orvane refused a request"}; }

void runOpen(AppContext& context, const std::string& argument, bool dryRun,
             std::optional<bool> notify) {
  std::ostringstream failures;
  AppContext recording{context.out, failures, context.preferences};
  const Outcome outcome = carryOutRequest(recording, argument, dryRun);
  context.err << failures.str();
  context.exitCode = recording.exitCode;
  // The extension starts the app with the URL on standard input and nobody reads its
  // standard error (GNOME Files sends it to the journal): then a failure is also shown
  // on the desktop.
  const bool fromExtension = argument == "-" && ::isatty(STDERR_FILENO) == 0;
  if (recording.exitCode != 0 && notify.value_or(fromExtension)) {
    const std::string summary =
        outcome.summary.empty() ? "Orvane: the request failed" : outcome.summary;
    if (!linux_platform::notifyDesktop(withoutTokens(summary), notificationBody(failures.str())))
      context.note(
          "the desktop notification of this could not be shown (no session bus, or no "
          "notification service on it)");
  }
}

Outcome carryOutRequest(AppContext& context, const std::string& argument, bool dryRun) {
  std::string text;
  if (argument == "-") {
    auto read = readStandardInput(context);
    if (!read) return refused();
    text = std::move(*read);
  } else {
    text = argument;
  }
  if (text.size() > maximumURLLength) {
    context.fail("refused the request: the URL is too long. Nothing was run.");
    return refused();
  }
  // The configuration must exist already: a first configuration would carry a new
  // token, which no request can know.
  const auto configuration = loadStored(context);
  if (!configuration) return refused();
  const auto url = URL::parse(text);
  if (!url) {
    context.fail("refused the request: it is not a well-formed URL. Nothing was run.");
    return refused();
  }
  const auto request = FinderContextMenuRequest::fromURL(*url, configuration->token());
  if (!request) {
    context.fail("refused the request: " + whyRefused(*url, configuration->token()) +
                 ". Nothing was run.");
    return refused();
  }
  if (auto why = refusal(*request, *configuration)) {
    context.fail(*why);
    return refused();
  }
  if (dryRun) {
    context.out << "Would " << describeRequest(*request) << ".\n";
    return {};
  }
  const auto status = carryOut(*request, *configuration, context);
  if (status.ok()) return {};
  context.fail(status.message());
  return {"Orvane could not " + describeRequest(*request)};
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
  auto notify = std::make_shared<bool>(false);
  auto noNotify = std::make_shared<bool>(false);
  auto* notifyFlag = command->add_flag(
      "--notify", *notify,
      "Also show a failure as a desktop notification (by default only for a URL read from "
      "standard input while standard error is not a terminal, which is how the extension "
      "starts the app)");
  command->add_flag("--no-notify", *noNotify, "Never show a desktop notification")
      ->excludes(notifyFlag);
  command->callback([&context, url, dryRun, notify, noNotify] {
    runOpen(context, *url, *dryRun,
            *notify || *noNotify ? std::optional<bool>(*notify) : std::nullopt);
  });
}

}  // namespace orvane::app
