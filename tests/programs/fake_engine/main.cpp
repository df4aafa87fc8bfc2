// Stands in for yt-dlp in tests. The scenario file named by QUILL_FAKE_ENGINE_SCENARIO says what
// to print, how long to take and how to end, chosen by what the command line asks for:
//
// {
//   "record_dir": "/tmp/x",          each run leaves <pid>.start (time, argv) and <pid>.end
//   "help": "text for --help",
//   "rules": [ { "mode": "analysis" | "download", "cookies": "none" | "<browser>",
//                "url_contains": "...", "loads_info": true | false, "steps": [ ... ] } ]
// }
//
// The first rule whose given conditions all hold is played; without one the run exits 0 silently.
// Steps: {"out": line}, {"err": line}, {"raw_out": text}, {"raw_err": text}, {"json": value},
// {"hold_ms": n}, {"wait_for_file": path}, {"hang": true}, {"ignore_term": true}, {"crash": true}, {"exit":
// code}, {"flood_out": bytes} (no line break), {"lines_out": count} (short lines), {"child": true}
// (a child that sleeps until killed; its pid is recorded as <pid>.child), {"touch": path} (an empty file).
// "json" writes the metadata the way the engine does: a line appended to the file of
// --print-to-file video:%()j, else into the info file asked for (-o infojson:...), else as one
// line on stdout.
#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace {

using nlohmann::json;

long long own_pid() {
#ifdef _WIN32
    return static_cast<long long>(GetCurrentProcessId());
#else
    return static_cast<long long>(getpid());
#endif
}

long long now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void write_all(std::FILE* stream, const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

void record(const std::string& dir, const std::string& suffix, const json& content) {
    if (dir.empty()) {
        return;
    }
    const std::filesystem::path target = std::filesystem::path(dir) / (std::to_string(own_pid()) + suffix);
    const std::filesystem::path partial = target.string() + ".partial";
    {
        std::ofstream file(partial);
        file << content.dump();
    }
    std::filesystem::rename(partial, target);
}

struct Request {
    std::string mode = "download";
    std::string cookies = "none";
    std::string url;
    std::string infojson; // output template of the metadata file, "" for stdout
    std::string printed;  // file the metadata is printed into (--print-to-file video:%()j FILE)
    bool loads_info = false; // --load-info-json: the link is the file's webpage_url
};

Request read_request(const std::vector<std::string>& args) {
    Request request;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--") {
            if (i + 1 < args.size()) {
                request.url = args[i + 1];
            }
            break;
        }
        if (args[i] == "--help") {
            request.mode = "help";
        } else if ((args[i] == "-J" || args[i] == "--skip-download" || args[i] == "--simulate") &&
                   request.mode != "help") {
            request.mode = "analysis";
        } else if (args[i] == "-o" && i + 1 < args.size() && args[i + 1].rfind("infojson:", 0) == 0) {
            request.infojson = args[i + 1].substr(9);
        } else if (args[i] == "--cookies-from-browser" && i + 1 < args.size()) {
            request.cookies = args[i + 1];
        } else if (args[i] == "--print-to-file" && i + 2 < args.size() && args[i + 1] == "video:%()j") {
            request.printed = args[i + 2];
        } else if (args[i] == "--load-info-json" && i + 1 < args.size()) {
            request.loads_info = true;
            std::ifstream file(args[i + 1]);
            const json info = json::parse(file, nullptr, false);
            if (info.is_object() && info.contains("webpage_url") && info["webpage_url"].is_string()) {
                request.url = info["webpage_url"].get<std::string>();
            }
        }
    }
    return request;
}

bool matches(const json& rule, const Request& request) {
    if (rule.contains("mode") && rule["mode"].get<std::string>() != request.mode) {
        return false;
    }
    if (rule.contains("cookies") && rule["cookies"].get<std::string>() != request.cookies) {
        return false;
    }
    if (rule.contains("loads_info") && rule["loads_info"].get<bool>() != request.loads_info) {
        return false;
    }
    if (rule.contains("url_contains") &&
        request.url.find(rule["url_contains"].get<std::string>()) == std::string::npos) {
        return false;
    }
    return true;
}

[[noreturn]] void crash() {
#ifdef _WIN32
    // Ends the way a program that read a null pointer ends, without a debugger's dialog.
    TerminateProcess(GetCurrentProcess(), 0xC0000005);
#else
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    std::signal(SIGSEGV, SIG_DFL);
    std::raise(SIGSEGV);
#endif
    std::abort();
}

// The engine's own way: a temporary name, then a rename, so a reader never sees half a file.
void write_info_file(const std::string& templ, const json& value) {
    std::string path = templ;
    const std::string number = "%(autonumber)s";
    if (const auto at = path.find(number); at != std::string::npos) {
        path.replace(at, number.size(), "00001");
    }
    path += ".info.json";
    const std::string partial = path + ".part.tmp";
    {
        std::ofstream file(partial);
        file << value.dump();
    }
    std::filesystem::rename(partial, path);
}

// A child that sleeps until it is killed, as FFmpeg would work on behind the engine.
long long start_child() {
#ifdef _WIN32
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring command = L"\"" + std::wstring(self) + L"\" --sleep-until-killed";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(self, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        return -1;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<long long>(process.dwProcessId);
#else
    const pid_t child = fork();
    if (child == 0) {
        while (true) {
            pause();
        }
    }
    return child;
#endif
}

int play(const json& steps, const Request& request, const std::string& record_dir) {
    for (const json& step : steps) {
        if (step.contains("out")) {
            write_all(stdout, step["out"].get<std::string>() + "\n");
        } else if (step.contains("err")) {
            write_all(stderr, step["err"].get<std::string>() + "\n");
        } else if (step.contains("raw_out")) {
            write_all(stdout, step["raw_out"].get<std::string>());
        } else if (step.contains("raw_err")) {
            write_all(stderr, step["raw_err"].get<std::string>());
        } else if (step.contains("json")) {
            if (!request.printed.empty()) {
                std::ofstream(request.printed, std::ios::app) << step["json"].dump() << "\n";
            } else if (request.infojson.empty()) {
                write_all(stdout, step["json"].dump() + "\n");
            } else {
                write_info_file(request.infojson, step["json"]);
            }
        } else if (step.contains("flood_out")) {
            const std::string block(64 * 1024, 'x');
            for (long long left = step["flood_out"].get<long long>(); left > 0;
                 left -= static_cast<long long>(block.size())) {
                std::fwrite(block.data(), 1, std::min<std::size_t>(block.size(), static_cast<std::size_t>(left)),
                            stdout);
            }
            std::fflush(stdout);
        } else if (step.contains("lines_out")) {
            for (long long i = 0, count = step["lines_out"].get<long long>(); i < count; ++i) {
                std::fprintf(stdout, "[generic] line %lld\n", i);
            }
            std::fflush(stdout);
        } else if (step.contains("touch")) {
            std::ofstream(step["touch"].get<std::string>()).flush();
        } else if (step.contains("child")) {
            record(record_dir, ".child", {{"pid", start_child()}});
        } else if (step.contains("hold_ms")) {
            std::this_thread::sleep_for(std::chrono::milliseconds(step["hold_ms"].get<int>()));
        } else if (step.contains("wait_for_file")) {
            const std::filesystem::path gate = step["wait_for_file"].get<std::string>();
            while (!std::filesystem::exists(gate)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        } else if (step.contains("hang")) {
            while (true) {
                std::this_thread::sleep_for(std::chrono::seconds(1));
            }
        } else if (step.contains("ignore_term")) {
#ifndef _WIN32
            std::signal(SIGTERM, SIG_IGN);
#endif
        } else if (step.contains("crash")) {
            crash();
        } else if (step.contains("exit")) {
            return step["exit"].get<int>();
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "--sleep-until-killed") {
        while (true) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
    }
    const char* scenario_path = std::getenv("QUILL_FAKE_ENGINE_SCENARIO");
    if (scenario_path == nullptr) {
        write_all(stderr, "fake engine: QUILL_FAKE_ENGINE_SCENARIO is not set\n");
        return 3;
    }
    std::ifstream file(scenario_path);
    std::stringstream text;
    text << file.rdbuf();
    const json scenario = json::parse(text.str(), nullptr, false);
    if (!scenario.is_object()) {
        write_all(stderr, std::string("fake engine: unreadable scenario ") + scenario_path + "\n");
        return 3;
    }

    const std::vector<std::string> args(argv + 1, argv + argc);
    const std::string record_dir = scenario.value("record_dir", std::string());
    record(record_dir, ".start", {{"t", now_ns()}, {"argv", args}});

    const Request request = read_request(args);
    int code = 0;
    if (request.mode == "help") {
        write_all(stdout, scenario.value("help", std::string("Usage: yt-dlp [OPTIONS] URL [URL...]\n")));
    } else {
        for (const json& rule : scenario.value("rules", json::array())) {
            if (matches(rule, request)) {
                code = play(rule.value("steps", json::array()), request, record_dir);
                break;
            }
        }
    }
    record(record_dir, ".end", {{"t", now_ns()}});
    return code;
}
