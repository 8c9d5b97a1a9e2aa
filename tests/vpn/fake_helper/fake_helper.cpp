// Stand-ins for the tunnel helper, one behaviour per build (FAKE_HELPER_MODE):
//   fail          prints an error line and exits 1
//   silent_exit   exits at once without output
//   never_listen  runs without ever opening its port
//   listen_late   opens its port after about 600 ms (the launcher's third attempt) and then
//                 says "socks LISTEN_ADDRESS"; a port already taken ends it as burrowd ends
// Called as: fake_helper CONFIG_FILE LISTEN_ADDRESS. When FAKE_HELPER_LOG names a file, it
// records what it was given there: its pid, its arguments, the configuration text and its file
// modes, and for each connection to its port how many bytes arrived.
#include <arpa/inet.h>
#include <netinet/in.h>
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
    struct stat fileStat {}, folderStat {};
    stat(config, &fileStat);
    std::string folder = std::string(config).substr(0, std::string(config).rfind('/'));
    stat(folder.c_str(), &folderStat);
    char modes[64];
    std::snprintf(modes, sizeof modes, "file %03o folder %03o", unsigned(fileStat.st_mode & 0777),
                  unsigned(folderStat.st_mode & 0777));
    int deathSignal = 0;
    prctl(PR_GET_PDEATHSIG, &deathSignal);
    log << "pid " << getpid() << '\n' << "pdeathsig " << deathSignal << '\n' << "args " << config << ' ' << listen << '\n' << modes << '\n' << "conf " << text << "\nend\n";
}

[[noreturn]] void serve(const std::string &address) {
    int port = std::atoi(address.substr(address.rfind(':') + 1).c_str());
    int server = socket(AF_INET, SOCK_STREAM, 0);
    int yes = 1;
    setsockopt(server, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(uint16_t(port));
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(server, reinterpret_cast<sockaddr *>(&at), sizeof at) != 0 || listen(server, 8) != 0) {
        std::printf("ошибка: socks %s: %s\n", address.c_str(), std::strerror(errno));
        std::exit(1);
    }
    std::printf("socks %s\n", address.c_str());
    std::fflush(stdout);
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
    if (mode == "never_listen") {
        std::this_thread::sleep_for(std::chrono::seconds(60));
        return 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    serve(argv[2]);
}
