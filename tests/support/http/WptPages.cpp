#include "support/http/WptPages.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <thread>

#include "support/ChildProcess.h"
#include "support/TempDir.h"
#include "support/http/HttpServer.h"
#include "support/http/ServedTree.h"

namespace nimbotest {

namespace {

namespace fs = std::filesystem;

// Prepended to the harness's report script. `pages` (the run's order) is
// put in front of it; a page's address carries the index of the last page
// of its stretch.
const char* const kReporter = R"JS(
(function () {
  setup({output: false});
  var send = function (name, value) {
    nimbo_native.sendInfoToPlugin(JSON.stringify({functionName: name, value: String(value)}));
  };
  var line = function (text) { return String(text).replace(/\s+/g, ' ').slice(0, 240); };
  add_completion_callback(function (tests, status) {
    var pass = 0, fail = 0;
    tests.forEach(function (t) {
      if (t.status === 0) {
        pass++;
      } else {
        fail++;
        if (fail <= 5) send('wptFailure', line(t.name + ': ' + t.message));
      }
    });
    if (status.status !== 0) send('wptFailure', line('harness: ' + status.message));
    var page = location.pathname;
    send('wptResult', status.status + ' ' + pass + ' ' + fail + ' ' + page);
    var last = Number((/[?&]wpt-last=(\d+)/.exec(location.search) || [])[1]);
    var at = pages.indexOf(page);
    if (at >= 0 && at < last) location.href = pages[at + 1] + '?wpt-last=' + last;
    else send('wptDone', page);
  });
})();
)JS";

// Runs pages [first, last] of `pages` (paths without the leading slash),
// one nimbo-run process for as long as it goes on, filling `results`. The
// processes keep the game's files in `home` (a process ended by force
// leaves its own sandbox behind).
void runStretch(const WptRun& setup, const nimbotest::HttpServer& server,
                const std::vector<std::string>& pages, std::vector<WptResult>& results, std::size_t first,
                std::size_t last, const fs::path& home, const fs::path& log, int idleSeconds) {
    const std::string& program = setup.program;
    std::map<std::string, std::size_t> index;
    for (std::size_t i = first; i <= last; i++)
        index["/" + pages[i]] = i;
    std::ofstream errors(log, std::ios::app);
    std::vector<std::string> environment = setup.environment;
    environment.push_back("NIMBO_HOME=" + home.string());
    for (std::size_t next = first; next <= last;) {
        nimbotest::ChildProcess run;
        const std::string url = server.url("/" + pages[next]) + "?wpt-last=" + std::to_string(last);
        // A minute of frames a page bounds a process this test no longer
        // waits for (ended with it by force).
        const std::string frames = std::to_string((last - next + 1) * 3600);
        if (!run.start({program, url, "--headless", "--frames", frames, "--quit-on", "wptDone", "--listen",
                        "wptResult", "--listen", "wptFailure"},
                       environment, {"DISPLAY"})) {
            results[next].reason = "nimbo-run did not start";
            next++;
            continue;
        }
        std::size_t read = 0;
        std::vector<std::string> failures;
        bool done = false;
        auto pageStarted = std::chrono::steady_clock::now();
        bool stuck = false;
        // Each line of output as it comes; the wait ends with the stretch,
        // the process's end, or a page past its bound.
        run.waitUntil([&] {
            const std::string& out = run.out();
            for (std::size_t eol; (eol = out.find('\n', read)) != std::string::npos; read = eol + 1) {
                const std::string line = out.substr(read, eol - read);
                std::string value;
                if (nimbotest::hostCall(line, "wptFailure", value)) {
                    failures.push_back(value);
                } else if (nimbotest::hostCall(line, "wptResult", value)) {
                    int status = -1, pass = 0, fail = 0;
                    char path[1024] = {0};
                    if (std::sscanf(value.c_str(), "%d %d %d %1023s", &status, &pass, &fail, path) != 4)
                        continue;
                    auto it = index.find(path);
                    if (it == index.end())
                        continue;
                    WptResult& r = results[it->second];
                    r.reported = true;
                    r.passed = status == 0 && fail == 0 && pass > 0;
                    if (status != 0)
                        r.reason = "harness status " + std::to_string(status);
                    r.failures = std::move(failures);
                    failures.clear();
                    next = it->second + 1;
                    const auto now = std::chrono::steady_clock::now();
                    errors << "--- " << path << " "
                           << std::chrono::duration<double>(now - pageStarted).count() << " s\n";
                    pageStarted = now;
                } else if (nimbotest::hostCall(line, "wptDone", value)) {
                    done = true;
                }
            }
            if (done)
                return true;
            stuck = std::chrono::steady_clock::now() - pageStarted > std::chrono::seconds(idleSeconds);
            return stuck;
        });
        if (done) {
            run.waitForExit();
        } else {
            if (next <= last) {
                WptResult& r = results[next];
                r.reason = stuck ? "no report within " + std::to_string(idleSeconds) + " s"
                                 : "the engine ended (status " + std::to_string(run.status()) + ")";
                r.failures = std::move(failures);
                next++;
            }
        }
        errors << "=== " << url << "\n" << run.err();
        if (done)
            break;
        // The process is ended (SIGKILL) when `run` goes.
    }
}

} // namespace

std::set<std::string> readWptList(const fs::path& file) {
    std::set<std::string> pages;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.pop_back();
        if (!line.empty() && line[0] != '#')
            pages.insert(line);
    }
    return pages;
}

std::vector<WptResult> runWptPages(const WptRun& setup) {
    const std::vector<std::string>& pages = setup.pages;
    // The whole folder, with the reporter before the harness's report script.
    // Uncompressed: each page loads the harness's 150 kB script again, and
    // brotli at the server's setting spent more than the engine on it.
    nimbotest::HttpServer::Options options;
    options.compress = false;
    nimbotest::HttpServer server(options);
    std::string order = "var pages = [";
    for (std::size_t i = 0; i < pages.size(); i++)
        order += (i ? ",\"/" : "\"/") + pages[i] + "\"";
    order += "];\n";
    nimbotest::serveTree(server, setup.root, [&](const std::string& path, std::string& body) {
        if (path == "/resources/testharnessreport.js")
            body = order + kReporter + body;
    });

    // Stretches handed out in turn to the workers, so that none waits long
    // for the others at the end; each stretch starts one process.
    fs::create_directories(setup.logs);
    std::vector<WptResult> results(pages.size());
    std::atomic<std::size_t> nextStretch{0};
    nimbotest::TempDir scratch;
    std::vector<std::thread> workers;
    for (int w = 0; w < setup.jobs; w++) {
        workers.emplace_back([&, w] {
            const fs::path log = setup.logs / ("engine-" + std::to_string(w) + ".log");
            const fs::path home = scratch / ("home" + std::to_string(w));
            fs::remove(log);
            for (std::size_t s; (s = nextStretch++ * setup.stretch) < pages.size();)
                runStretch(setup, server, pages, results, s, std::min(s + setup.stretch, pages.size()) - 1,
                           home, log, setup.idleSeconds);
        });
    }
    for (auto& t : workers)
        t.join();
    return results;
}

} // namespace nimbotest
