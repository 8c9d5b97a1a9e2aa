// Stand-ins for the tunnel helper, one behaviour per build (FAKE_HELPER_MODE):
//   fail          prints an error line and exits 1
//   silent_exit   exits at once without output
//   never_listen  runs without ever opening its port
//   listen_late   opens its port after about 600 ms (the launcher's third attempt) and then
//                 says "socks LISTEN_ADDRESS"; a port already taken ends it as burrowd ends
//   exit_while_tried  says "socks LISTEN_ADDRESS" and ends while the launcher tries the port:
//                 the port's queue is kept full, so the first try goes unanswered; once the
//                 system counts that try, it ends, and a child of its own that keeps the port
//                 lets the launcher's repeated try in (all bounded by 10 s)
// Called as: fake_helper CONFIG_FILE LISTEN_ADDRESS. When FAKE_HELPER_LOG names a file, it
// records what it was given there: its pid, its arguments, the configuration text and its file
// modes, and for each connection to its port how many bytes arrived.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

namespace {

std::ofstream openLog() {
    const char *path = std::getenv("FAKE_HELPER_LOG");
    return path ? std::ofstream(path, std::ios::app) : std::ofstream();
}

void recordStart(const char *config, const char *listen) {
    std::ofstream log = openLog();
    if (!log) return;
    std::ifstream file(config);
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    struct stat fileStat {
    }, folderStat{};
    stat(config, &fileStat);
    std::string folder = std::string(config).substr(0, std::string(config).rfind('/'));
    stat(folder.c_str(), &folderStat);
    char modes[64];
    std::snprintf(modes, sizeof modes, "file %03o folder %03o", unsigned(fileStat.st_mode & 0777),
                  unsigned(folderStat.st_mode & 0777));
    int deathSignal = 0;
    prctl(PR_GET_PDEATHSIG, &deathSignal);
    log << "pid " << getpid() << '\n'
        << "pdeathsig " << deathSignal << '\n'
        << "args " << config << ' ' << listen << '\n'
        << modes << '\n'
        << "conf " << text << "\nend\n";
}

sockaddr_in loopback(const std::string &address) {
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(uint16_t(std::atoi(address.substr(address.rfind(':') + 1).c_str())));
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return at;
}

// The listening socket; a port that cannot be had ends the helper as it ends burrowd.
int listenOn(const std::string &address, int backlog) {
    int server = socket(AF_INET, SOCK_STREAM, 0);
    int yes = 1;
    setsockopt(server, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    const sockaddr_in at = loopback(address);
    if (bind(server, reinterpret_cast<const sockaddr *>(&at), sizeof at) != 0 || listen(server, backlog) != 0) {
        std::printf("ошибка: socks %s: %s\n", address.c_str(), std::strerror(errno));
        std::exit(1);
    }
    return server;
}

void sayReady(const std::string &address) {
    std::printf("socks %s\n", address.c_str());
    std::fflush(stdout);
}

// The system's count of connection attempts dropped because a listening queue was full.
long listenOverflows() {
    std::ifstream netstat("/proc/net/netstat");
    std::string names, values;
    while (std::getline(netstat, names) && std::getline(netstat, values)) {
        if (names.rfind("TcpExt:", 0) != 0) continue;
        std::istringstream nameWords(names), valueWords(values);
        std::string name, value;
        while (nameWords >> name && valueWords >> value)
            if (name == "ListenOverflows") return std::stol(value);
    }
    return -1;
}

[[noreturn]] void exitWhileTried(const std::string &address) {
    // Two connections nobody accepts fill a queue of length one.
    const int server = listenOn(address, 1);
    const sockaddr_in at = loopback(address);
    for (int filler = 0; filler < 2; ++filler) {
        if (connect(socket(AF_INET, SOCK_STREAM, 0), reinterpret_cast<const sockaddr *>(&at), sizeof at) != 0)
            std::exit(1);
    }
    const long before = listenOverflows();
    const pid_t parent = getpid();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    if (fork() == 0) {
        // The launcher's pipes are left to the helper it started.
        const int nowhere = open("/dev/null", O_WRONLY);
        dup2(nowhere, STDOUT_FILENO);
        dup2(nowhere, STDERR_FILENO);
        while (getppid() == parent && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // The fillers first; then the room they leave takes the launcher's repeated try.
        pollfd waiting{server, POLLIN, 0};
        for (int taken = 0; taken < 3 && poll(&waiting, 1, 5000) == 1; ++taken) close(accept(server, nullptr, nullptr));
        _exit(0);
    }
    sayReady(address);
    while (listenOverflows() <= before && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::exit(0);
}

[[noreturn]] void serve(const std::string &address) {
    const int server = listenOn(address, 8);
    sayReady(address);
    // Bounded: a test that forgets us is not kept waiting for ever.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end) {
        int client = accept(server, nullptr, nullptr);
        if (client < 0) continue;
        char buffer[256];
        long total = 0;
        for (ssize_t n; (n = read(client, buffer, sizeof buffer)) > 0;) total += n;
        close(client);
        if (std::ofstream log = openLog()) log << "connection bytes " << total << '\n';
    }
    std::exit(0);
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 3) return 2;
    recordStart(argv[1], argv[2]);
    const std::string mode = FAKE_HELPER_MODE;
    if (mode == "fail") {
        std::printf("конфиг: %s\nошибка: конфиг AWG: неверный PrivateKey\n", argv[1]);
        return 1;
    }
    if (mode == "silent_exit") return 0;
    if (mode == "exit_while_tried") exitWhileTried(argv[2]);
    if (mode == "never_listen") {
        std::this_thread::sleep_for(std::chrono::seconds(60));
        return 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    serve(argv[2]);
}
