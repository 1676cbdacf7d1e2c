// Launches that complete: favourites reach D-Bus-activatable applications (the test's
// own, on a private session bus) before `orvane` exits, and a launch that fails or
// gets no answer is reported.
#include "shared/requests/finder_context_menu_request.h"
#include "tests/app/orvane_harness.h"
#include "tests/support/private_session_bus.h"

namespace orvane::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// Drives the `orvane` command against a session bus of its own, whose address enters the
// environment in the constructor, before SetUp's first run. A test registers a desktop entry, with
// or without a bus service, stores its id as a favourite or leaves that out, and feeds a request
// URL to `open -`. The outcome is read from the command's result, from the bus records in the
// shared folder and from the records of the Exec program.
class DesktopLaunchTest : public OrvaneTest {
 protected:
  DesktopLaunchTest() : busFolder_(makeFolder("bus")), bus_(busFolder_) {
    setEnv("DBUS_SESSION_BUS_ADDRESS", bus_.address());
  }

  // requestURL takes the token from the stored configuration without checking that there is one;
  // in the last test this is the only command run before it does so.
  void SetUp() override { ASSERT_EQ(run({"status"}).exitCode, 0); }

  // A desktop entry with DBusActivatable=true whose Exec line starts the fake program
  // exec-<id>, so that a launch that does not go through the bus shows in its records.
  void addActivatable(const std::string& id, const std::string& name,
                      const std::vector<std::string>& service, const std::string& extra = "") {
    addDesktopEntry(id, name, "exec-" + id, "", "DBusActivatable=true\n" + extra);
    // With an empty service the entry still claims to be activatable, but the bus is given nothing
    // to start for its name.
    if (!service.empty()) bus_.addService(id, service);
  }
  std::vector<std::string> application(const std::string& id, const std::string& option = "") {
    // The service is told the same folder that calls() reads, so its records and the checks meet
    // there.
    std::vector<std::string> exec = {PrivateSessionBus::fakeService().string(), "application", id,
                                     busFolder_.string()};
    if (!option.empty()) exec.push_back(option);
    return exec;
  }
  std::vector<std::vector<std::string>> calls(const std::string& id) const {
    return busRecords(busFolder_, id);
  }
  std::string requestURL(const FinderContextMenuRequest& request) {
    return request.url(storedConfiguration()->token())->absoluteString();
  }

  // Must stay above bus_: members are initialised in declaration order, and bus_ is built from
  // this folder.
  std::filesystem::path busFolder_;
  PrivateSessionBus bus_;
};

TEST_F(DesktopLaunchTest, EveryPickOfAnActivatableFavouriteReachesItBeforeOrvaneExits) {
  const std::string id = "org.orvane.test.Editor";
  addActivatable(id, "Test Editor", application(id));
  ASSERT_EQ(run({"favorites", "add", id}).exitCode, 0);
  const std::string url = requestURL(FinderContextMenuRequest::launchFavorite(id));
  // Each call starts the application afresh, which then ends again.
  for (std::size_t i = 1; i <= 5; ++i) {
    SCOPED_TRACE(i);
    const auto result = run({"open", "-"}, url);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "Started Test Editor.\n");
    // No waiting: the call has landed when `orvane` is done.
    const auto reached = calls(id);
    // The count must match the round, so the third run leaves exactly three calls; stopping here
    // also keeps back() off an empty list.
    ASSERT_EQ(reached.size(), i);
    EXPECT_THAT(reached.back(), ElementsAre("Activate"));
  }
  const auto picked = run({"menu", "--pick", "Test Editor"});
  EXPECT_EQ(picked.exitCode, 0) << picked.err;
  EXPECT_THAT(picked.out, HasSubstr("Picked [1] Test Editor."));
  // Five calls from the loop and one from the menu pick.
  EXPECT_EQ(calls(id).size(), 6u);
  EXPECT_THAT(records("exec-" + id), IsEmpty());
}

TEST_F(DesktopLaunchTest, AFailedOrUnansweredActivationIsReported) {
  struct Row {
    std::string why;
    std::vector<std::string> service;
    std::string says;
  };
  const std::vector<Row> rows = {
      {"the service ends without taking its name",
       {PrivateSessionBus::fakeService().string(), "exit"},
       "could not start Broken App (org.orvane.test.Broken0)"},
      {"no service has the name", {}, "could not start Broken App (org.orvane.test.Broken1)"},
      {"the application takes the call and never answers",
       application("org.orvane.test.Broken2", "silent"),
       "Broken App (org.orvane.test.Broken2) did not confirm within 5 seconds that it started"},
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].why);
    // The index is part of the id and of the expected text, as in Broken0 for the first row, so
    // moving a row means renumbering it.
    const std::string id = "org.orvane.test.Broken" + std::to_string(i);
    addActivatable(id, "Broken App", rows[i].service);
    ASSERT_EQ(run({"favorites", "add", id}).exitCode, 0);
    const auto result =
        run({"open", "-"}, requestURL(FinderContextMenuRequest::launchFavorite(id)));
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_THAT(result.err, HasSubstr(rows[i].says));
    EXPECT_THAT(result.out, Not(HasSubstr("Started")));
    // A failed activation must not fall back to the Exec line.
    EXPECT_THAT(records("exec-" + id), IsEmpty());
  }
}

TEST_F(DesktopLaunchTest, OnlyAStoredFavouriteIsStarted) {
  const std::string id = "org.orvane.test.Editor";
  addActivatable(id, "Test Editor", application(id));
  // The URL carries the stored token, so the only thing lacking is the favourite itself.
  const std::string url = requestURL(FinderContextMenuRequest::launchFavorite(id));
  for (const auto& args : {std::vector<std::string>{"open", "-"},
                           std::vector<std::string>{"open", "-", "--dry-run"}}) {
    const auto result = run(args, url);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_THAT(result.err, HasSubstr("\"org.orvane.test.Editor\" is not one of your favourites"));
    EXPECT_THAT(result.out, IsEmpty());
  }
  EXPECT_THAT(calls(id), IsEmpty());
}

}  // namespace
}  // namespace orvane::testing
