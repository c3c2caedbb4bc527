// The window's start, as a user waits for it: from exec to the first frame of the main window
// drawn, on Qt's offscreen platform, so that no display or window manager takes part.
//
//     terv_window_start [--runs N]
//
// Each round starts this program again as a child (--child) that does what terv's main does
// (the application object, its set-up, the main window shown) and leaves as soon as the first
// paint of the window has been delivered; the child prints how long main took to get there.
// The parent prints the medians of the child's figure (main → first frame) and of the whole
// child process (exec → exit, its CPU time and page faults from wait4), beside /bin/true.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/application.h"
#include "app/un_Main.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Leaves the event loop once the window's first paint is through: what was drawn then is the
// first frame the user sees. The window's own widgets cover it, so the paint watched for is
// that of any widget in it.
class FirstFrame : public QObject {
public:
    FirstFrame(Clock::time_point started, const QWidget& window) : started_(started), window_(window) {}
    double milliseconds = -1;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const auto* widget = qobject_cast<const QWidget*>(watched);
        if (event->type() == QEvent::Paint && widget && widget->window() == &window_ && milliseconds < 0 && !quitting_) {
            quitting_ = true;
            QTimer::singleShot(0, this, [this] {
                milliseconds = std::chrono::duration<double, std::milli>(Clock::now() - started_).count();
                QCoreApplication::exit(0);  // not quit(), which would ask the window to close first
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    Clock::time_point started_;
    const QWidget& window_;
    bool quitting_ = false;
};

int child(int argc, char** argv, Clock::time_point started, const char* out) {
    QApplication application(argc, argv);
    terv::app::setUpApplication();
    TfrmMain window;
    FirstFrame watcher(started, window);
    application.installEventFilter(&watcher);
    window.show();
    application.exec();
    std::ofstream(out) << watcher.milliseconds << "\n";
    return watcher.milliseconds < 0 ? 1 : 0;
}

struct Sample {
    double wallMs = 0;
    double cpuMs = 0;
    long minorFaults = 0;
    double firstFrameMs = 0;
};

double msOf(const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3; }

Sample run(const std::vector<std::string>& argv, const std::string& out) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const auto begun = Clock::now();
    if (const int rc = posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ); rc != 0)
        throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) throw std::runtime_error("wait4 failed");
    Sample s;
    s.wallMs = std::chrono::duration<double, std::milli>(Clock::now() - begun).count();
    s.cpuMs = msOf(usage.ru_utime) + msOf(usage.ru_stime);
    s.minorFaults = usage.ru_minflt;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(argv[0] + " failed");
    if (!out.empty()) {
        std::ifstream in(out);
        if (!(in >> s.firstFrameMs)) throw std::runtime_error("the window left no figure");
    }
    return s;
}

template <class T>
T median(std::vector<T> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const Clock::time_point started = Clock::now();
    if (argc == 3 && std::strcmp(argv[1], "--child") == 0) return child(1, argv, started, argv[2]);

    int runs = 21;
    if (argc == 3 && std::strcmp(argv[1], "--runs") == 0) runs = std::max(1, std::atoi(argv[2]));
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) throw std::runtime_error("cannot find this program");
    self[length] = '\0';
    const std::string figure = "/tmp/terv-window-start-" + std::to_string(getpid());

    std::vector<Sample> window;
    std::vector<Sample> floor;
    for (int i = 0; i < runs; ++i) {
        floor.push_back(run({"/bin/true"}, ""));
        window.push_back(run({self, "--child", figure}, figure));
    }
    std::remove(figure.c_str());
    auto pick = [](const std::vector<Sample>& v, auto field) {
        std::vector<double> values;
        for (const Sample& s : v) values.push_back(static_cast<double>(s.*field));
        return median(values);
    };
    std::printf("runs: %d\n\n| command | main → first frame | wall | CPU | minor faults |\n|---|---|---|---|---|\n", runs);
    std::printf("| /bin/true | — | %.2f ms | %.2f ms | %.0f |\n", pick(floor, &Sample::wallMs), pick(floor, &Sample::cpuMs),
                pick(floor, &Sample::minorFaults));
    std::printf("| the window | %.2f ms | %.2f ms | %.2f ms | %.0f |\n", pick(window, &Sample::firstFrameMs), pick(window, &Sample::wallMs),
                pick(window, &Sample::cpuMs), pick(window, &Sample::minorFaults));
    return 0;
}
