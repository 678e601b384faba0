// The engine through its C interface, as a host drives it, with the test
// application code. No Qt application object exists before the engine makes one.
#include <veltrix_engine.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, so a log that was never written reads as
// having no lines.
std::string readFile(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Splits at line breaks and keeps empty lines, but a break at the very end adds none: "a\n\nb\n"
// gives "a", "" and "b".
std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> result;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        result.push_back(text.substr(start, end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return result;
}

// RTLD_NOLOAD only asks whether the library is already in the process. A handle that is returned
// counts as one more reference, so it must be closed again or the check itself would keep the
// library loaded.
bool isLoaded(const std::string &path)
{
    void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle)
        dlclose(handle);
    return handle != nullptr;
}

// Everything written on standard error while it lives.
class StderrCapture {
public:
    // Works on the file descriptor and not on the stream, so output that bypasses stdio is caught
    // as well. Text still buffered is flushed first, so that it goes to the real standard error.
    StderrCapture()
    {
        std::fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        file_ = std::tmpfile();
        dup2(fileno(file_), STDERR_FILENO);
    }
    ~StderrCapture() { restore(); }

    // Ends the capture before reading, so anything written afterwards is not included.
    std::string text()
    {
        restore();
        std::rewind(file_);
        std::string result;
        char buffer[512];
        size_t read = 0;
        while ((read = std::fread(buffer, 1, sizeof buffer, file_)) > 0)
            result.append(buffer, read);
        return result;
    }

private:
    // Runs at most once: saved_ is -1 afterwards, so the destructor does nothing after text() has
    // been called.
    void restore()
    {
        if (saved_ < 0)
            return;
        // Pending text must go to the temporary file before the descriptor points back to the
        // original.
        std::fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        saved_ = -1;
    }

    // A duplicate of the original standard error; -1 means that nothing is redirected.
    int saved_ = -1;
    FILE *file_ = nullptr;
};

class EngineTest : public ::testing::Test {
protected:
    // The process id keeps test programs running at the same time out of each other's folder. The
    // old log is removed because the test application appends to it, and the variable must be set
    // before its code is loaded and starts recording.
    void SetUp() override
    {
        folder_ = fs::temp_directory_path() / ("veltrix-engine-test-" + std::to_string(getpid()));
        fs::create_directories(folder_);
        log_ = folder_ / "app.log";
        fs::remove(log_);
        setenv("VELTRIX_TEST_APP_LOG", log_.c_str(), 1);
    }

    // Every test must have destroyed its controller or engine by now, since the Qt application
    // object goes with it.
    void TearDown() override
    {
        ASSERT_EQ(QCoreApplication::instance(), nullptr) << "the engine left its Qt application object behind";
        fs::remove_all(folder_);
    }

    // The argument strings and the pointers to them are members, so they stay valid after this
    // function returns. A second call in the same test replaces them.
    VeltrixEngineRef createEngine(const std::string &appCode, std::vector<std::string> arguments = {})
    {
        arguments_ = std::move(arguments);
        // No null pointer is added at the end of this list, yet the application must find one, as
        // the argument test checks.
        argv_.clear();
        for (const auto &argument : arguments_)
            argv_.push_back(argument.c_str());
        VeltrixEngineProject project;
        // Fields that are not set below are then null or zero.
        std::memset(&project, 0, sizeof project);
        project.assets_path = "data/assets";
        project.icu_data_path = "data/icudtl.dat";
        project.app_code_path = appCode.c_str();
        project.entrypoint_argc = static_cast<int>(argv_.size());
        project.entrypoint_argv = argv_.empty() ? nullptr : argv_.data();
        return VeltrixEngineCreate(&project);
    }

    std::vector<std::string> appLog() const { return lines(readFile(log_)); }

    // Runs Qt's event loop and checks the condition every 5 ms, for at most 10 seconds. It does
    // not report whether it gave up, so callers check the condition again. An engine must exist,
    // because the loop needs its Qt application object.
    static void runUntil(const std::function<bool()> &done)
    {
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (done())
                loop.quit();
        });
        poll.start(5);
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        if (!done())
            loop.exec();
    }

    fs::path folder_;
    fs::path log_;
    std::vector<std::string> arguments_;
    std::vector<const char *> argv_;
};

const std::string kTestApp = VELTRIX_TEST_APP_PATH;
const std::string kNoEntryApp = VELTRIX_NO_ENTRY_APP_PATH;

// Filled in by the first frame callback. The flags start at the opposite of what the test expects,
// so a callback that never ran cannot pass for a good result.
struct FirstFrame {
    bool called = false;
    bool windowVisible = true;
    std::vector<std::string> logAtCallback;
    fs::path log;
    VeltrixViewRef view = nullptr;
};

// Follows a window from hidden to shown: the first paint happens while it is hidden, the callback
// shows it, and a second paint happens on screen.
TEST_F(EngineTest, WindowIsShownOnlyAfterTheApplicationHasPainted)
{
    VeltrixViewControllerRef controller = VeltrixViewControllerCreate(800, 600, createEngine("data/app.so"));
    ASSERT_NE(controller, nullptr);
    VeltrixViewRef view = VeltrixViewControllerGetView(controller);
    ASSERT_NE(view, nullptr);
    const intptr_t native = VeltrixViewGetNativeWindow(view);
    ASSERT_NE(native, 0);
    // The lookup succeeds only for a widget of this process, which shows that the handle belongs
    // to a Qt window.
    QWidget *window = QWidget::find(static_cast<WId>(native));
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(window->isVisible());
    // The size passed at creation is in physical pixels and Qt counts in logical ones: with a
    // pixel ratio of 2, 800 by 600 becomes 400 by 300.
    EXPECT_EQ(window->size(), QSize(800, 600) / window->devicePixelRatioF());

    FirstFrame frame{false, true, {}, log_, view};
    // The C interface takes a plain function pointer, so the function captures nothing and reaches
    // the test's state through the data pointer. That state must outlive the callback.
    VeltrixViewControllerSetNextFrameCallback(
        controller,
        [](void *data) {
        auto *state = static_cast<FirstFrame *>(data);
        state->called = true;
        state->windowVisible = QWidget::find(static_cast<WId>(VeltrixViewGetNativeWindow(state->view)))->isVisible();
        // The log is read inside the callback: a paint line found here was written before the
        // frame was reported. Reading it later could not prove the order.
        state->logAtCallback = lines(readFile(state->log));
        VeltrixViewShowWindow(state->view, "Veltrix");
        },
        &frame);
    // A hidden window gets no paint from the window system, so one is requested.
    VeltrixViewControllerForceRedraw(controller);
    runUntil([&] { return frame.called; });

    ASSERT_TRUE(frame.called);
    EXPECT_FALSE(frame.windowVisible);
    EXPECT_NE(std::find(frame.logAtCallback.begin(), frame.logAtCallback.end(), "paint visible=0"), frame.logAtCallback.end())
        << "the frame was reported before the application painted";
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Veltrix"));

    // Shown, it paints on screen; the next frame callback follows that paint.
    bool second = false;
    VeltrixViewControllerSetNextFrameCallback(
        controller, [](void *flag) { *static_cast<bool *>(flag) = true; }, &second);
    VeltrixViewControllerForceRedraw(controller);
    // Waits for both signs. A paint that comes before the window is exposed is logged as
    // visible=0, so the callback alone would not be enough.
    runUntil([&] {
        const auto log = appLog();
        return second && std::find(log.begin(), log.end(), "paint visible=1") != log.end();
    });
    EXPECT_TRUE(second);
    const auto log = appLog();
    EXPECT_NE(std::find(log.begin(), log.end(), "paint visible=1"), log.end());
    VeltrixViewControllerDestroy(controller);
}

TEST_F(EngineTest, ArgumentsReachTheEntryInOrderAsUtf8)
{
    // Covers text of several bytes per character, an empty argument, one with a space, and a bare
    // "--", which must not be swallowed as an option separator.
    const std::vector<std::string> arguments = {"--company=Śrī Gaṇeśa Traders ₹", "", "two words", "日本語", "--"};
    VeltrixViewControllerRef controller = VeltrixViewControllerCreate(200, 100, createEngine(kTestApp, arguments));
    ASSERT_NE(controller, nullptr);
    VeltrixViewControllerDestroy(controller);

    // Eight lines in all: the count, five arguments, the terminator and the application check. The
    // empty argument is logged as "arg " with nothing after it.
    std::vector<std::string> expected = {"argc 5"};
    for (const auto &argument : arguments)
        expected.push_back("arg " + argument);
    expected.push_back("argv_terminated 1");
    expected.push_back("qapp 1"); // made by the engine before the code ran
    const auto log = appLog();
    ASSERT_GE(log.size(), expected.size());
    // Only the beginning is compared, because destroying the controller adds further lines to the
    // log.
    EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + static_cast<long>(expected.size())), expected);
}

// The log shows the order of the teardown, and the checks after it show that neither the library
// nor the Qt application object remains.
TEST_F(EngineTest, DestroyTakesDownTheApplicationThenQtThenUnloadsTheCode)
{
    VeltrixViewControllerRef controller = VeltrixViewControllerCreate(200, 100, createEngine(kTestApp));
    ASSERT_NE(controller, nullptr);
    EXPECT_TRUE(isLoaded(kTestApp));
    VeltrixViewControllerDestroy(controller);

    EXPECT_FALSE(isLoaded(kTestApp)) << "the application code is still loaded";
    EXPECT_EQ(QCoreApplication::instance(), nullptr);
    auto log = appLog();
    // Drops the lines about start and painting. The prefix "arg" also covers "argc" and
    // "argv_terminated".
    log.erase(std::remove_if(
                  log.begin(), log.end(),
                  [](const std::string &line) {
        return line.rfind("arg", 0) == 0 || line.rfind("qapp", 0) == 0 || line.rfind("paint", 0) == 0;
                  }),
              log.end());
    // The root widget goes while the Qt application exists. Its destructor leaves an object to
    // deleteLater, which must still be deleted before the code is unloaded, and by then the
    // application object is gone.
    EXPECT_EQ(log, (std::vector<std::string>{"root destroyed qapp=1", "straggler destroyed", "unloaded qapp=0"}));
}

// One way in which creating a view controller must fail.
struct FailureCase {
    const char *name;
    std::string appCode; // "" : the engine gets no project at all
    std::vector<std::string> arguments;
    // When set, the test writes a text file into its own folder and uses that as the application
    // code, whatever appCode says.
    bool writeGarbage = false;
};

void PrintTo(const FailureCase &row, std::ostream *out)
{
    *out << row.name;
}

class EngineFailureTest : public EngineTest, public ::testing::WithParamInterface<FailureCase> { };

// Wherever the failure occurs, the host sees the same thing: a null controller and one fixed line.
TEST_P(EngineFailureTest, NoViewControllerAndOneLineOnStandardError)
{
    const FailureCase &failure = GetParam();
    std::string appCode = failure.appCode;
    if (failure.writeGarbage) {
        appCode = (folder_ / "app.so").string();
        // The temporary stream is closed at the end of this statement, so the text is on disk
        // before the engine opens the file.
        std::ofstream(appCode) << "not a library\n";
    }

    // Starts before the engine is created, so output from either of the two steps is counted.
    StderrCapture capture;
    VeltrixEngineRef engine = failure.appCode.empty() && !failure.writeGarbage ? nullptr
                                                                               : createEngine(appCode, failure.arguments);
    VeltrixViewControllerRef controller = VeltrixViewControllerCreate(200, 100, engine);
    const std::string errors = capture.text();

    EXPECT_EQ(controller, nullptr);
    // Compared as a whole: an additional message from the loader or from Qt would fail the test
    // too.
    EXPECT_EQ(errors, "Failed to create view controller.\n");
    EXPECT_EQ(QCoreApplication::instance(), nullptr) << "no window system object may outlive the failure";
    // Only absolute paths are looked up. A relative one would be resolved by the loader against
    // the working directory and could name another file.
    if (!appCode.empty() && appCode.front() == '/') {
        EXPECT_FALSE(isLoaded(appCode));
    }
    const auto log = appLog();
    EXPECT_EQ(std::count(log.begin(), log.end(), "paint visible=1"), 0);
}

// The cases fail at successive stages: no engine, no file, a file that is no library, a library
// without the entry, and an entry that returns null.
INSTANTIATE_TEST_SUITE_P(Failures, EngineFailureTest,
                         ::testing::Values(FailureCase{"NoEngine", "", {}},
                                           FailureCase{"MissingAppCode", "data/missing.so", {}},
                                           FailureCase{"NotALibrary", "", {}, true}, FailureCase{"NoEntry", kNoEntryApp, {}},
                                           FailureCase{"EntryRefuses", kTestApp, {"--refuse-start"}}),
                         [](const ::testing::TestParamInfo<FailureCase> &row) { return std::string(row.param.name); });

TEST_F(EngineTest, BareFileNameIsNeverSearchedFor)
{
    // Even with the test application's folder on the search path, a name
    // without a folder resolves beside the executable, where no such file is.
    const std::string searchPath = fs::path(kNoEntryApp).parent_path().string();
    setenv("LD_LIBRARY_PATH", searchPath.c_str(), 1);
    StderrCapture capture;
    VeltrixViewControllerRef controller = VeltrixViewControllerCreate(200, 100, createEngine("no_entry_elsewhere.so"));
    EXPECT_EQ(controller, nullptr);
    EXPECT_EQ(capture.text(), "Failed to create view controller.\n");
    unsetenv("LD_LIBRARY_PATH");
}

// Without a view controller the host still owns the engine and must destroy it itself. That call
// also takes down the Qt application object and unloads the code.
TEST_F(EngineTest, EngineNeverHandedOverIsDestroyedWithItsQtApplication)
{
    VeltrixEngineRef engine = createEngine(kTestApp);
    ASSERT_NE(engine, nullptr);
    EXPECT_NE(QCoreApplication::instance(), nullptr);
    EXPECT_TRUE(VeltrixEngineDestroy(engine));
    // Null is accepted and answered with false.
    EXPECT_FALSE(VeltrixEngineDestroy(nullptr));
    EXPECT_FALSE(isLoaded(kTestApp));
}

TEST_F(EngineTest, MessengerCarriesMessagesAndRepliesUntilTheEngineGoes)
{
    VeltrixViewControllerRef controller = VeltrixViewControllerCreate(200, 100, createEngine(kTestApp));
    ASSERT_NE(controller, nullptr);
    VeltrixEngineRef engine = VeltrixViewControllerGetEngine(controller);
    VeltrixPluginRegistrarRef registrar = VeltrixEngineGetPluginRegistrar(engine, "UrlLauncherPlugin");
    ASSERT_NE(registrar, nullptr);
    // Asking again under the same plugin name gives the same registrar, not a second one.
    EXPECT_EQ(VeltrixEngineGetPluginRegistrar(engine, "UrlLauncherPlugin"), registrar);
    VeltrixMessengerRef messenger = VeltrixPluginRegistrarGetMessenger(registrar);
    EXPECT_EQ(messenger, VeltrixEngineGetMessenger(engine));

    // Answers with the bytes it was given, using the response handle of that message.
    VeltrixMessengerSetCallback(
        messenger, "echo",
        [](VeltrixMessengerRef self, const VeltrixMessage *message, void *) {
        VeltrixMessengerSendResponse(self, message->response_handle, message->message, message->message_size);
        },
        nullptr);
    // Set by the destruction handler; it must still be in scope when the controller is destroyed
    // below.
    bool destroyed = false;
    VeltrixPluginRegistrarSetDestructionHandler(
        registrar, [](void *flag) { *static_cast<bool *>(flag) = true; }, &destroyed);

    // A start value that neither answer can produce, so a reply that never came is recognised.
    std::string reply = "unset";
    const std::string text = "https://example.com/ü";
    // Null data is stored as "none", which keeps a missing answer apart from an empty one.
    auto collect = [](const uint8_t *data, size_t size, void *out) {
        *static_cast<std::string *>(out) = data ? std::string(reinterpret_cast<const char *>(data), size) : "none";
    };
    EXPECT_TRUE(VeltrixMessengerSendWithReply(messenger, "echo", reinterpret_cast<const uint8_t *>(text.data()),
                                              text.size(), collect, &reply));
    // No event loop has run since the send, so the reply came before the call returned.
    EXPECT_EQ(reply, text);
    // With a reply requested, a channel without a handler still counts as sent, and the reply
    // function gets null data. The plain send below returns false instead.
    EXPECT_TRUE(VeltrixMessengerSendWithReply(messenger, "nobody", nullptr, 0, collect, &reply));
    EXPECT_EQ(reply, "none");
    EXPECT_FALSE(VeltrixMessengerSend(messenger, "nobody", nullptr, 0));

    // The extra reference keeps the messenger handle valid after the engine has gone, so that it
    // can still be asked whether it is available.
    VeltrixMessengerRef kept = VeltrixMessengerAddRef(messenger);
    EXPECT_TRUE(VeltrixMessengerIsAvailable(kept));
    VeltrixViewControllerDestroy(controller);
    EXPECT_TRUE(destroyed);
    EXPECT_FALSE(VeltrixMessengerIsAvailable(kept));
    // The handler for "echo" was never removed; the send fails because the engine is gone.
    EXPECT_FALSE(VeltrixMessengerSend(kept, "echo", nullptr, 0));
    // Gives back the reference taken above.
    VeltrixMessengerRelease(kept);
}

} // namespace
