#include "platform/window/MessageBox.h"

#include <SDL.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/core/CodePage.h"
#include "platform/window/Window.h"

namespace {

std::atomic<int> g_testAnswer{0};
std::mutex g_recordMutex;
MessageBoxRecord g_lastBox;
unsigned g_boxCount = 0;

struct Button {
    int id;
    const char* label;
};

// The buttons of a box type, left to right, and the index of the one that
// Escape (or closing the box) chooses, -1 when there is none.
int ButtonsOf(UINT type, Button (&buttons)[3], int& escape)
{
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
        buttons[0] = {IDOK, "OK"};
        buttons[1] = {IDCANCEL, "Cancel"};
        escape = 1;
        return 2;
    case MB_ABORTRETRYIGNORE:
        buttons[0] = {IDABORT, "Abort"};
        buttons[1] = {IDRETRY, "Retry"};
        buttons[2] = {IDIGNORE, "Ignore"};
        escape = -1;
        return 3;
    case MB_YESNOCANCEL:
        buttons[0] = {IDYES, "Yes"};
        buttons[1] = {IDNO, "No"};
        buttons[2] = {IDCANCEL, "Cancel"};
        escape = 2;
        return 3;
    case MB_YESNO:
        buttons[0] = {IDYES, "Yes"};
        buttons[1] = {IDNO, "No"};
        escape = -1;
        return 2;
    case MB_RETRYCANCEL:
        buttons[0] = {IDRETRY, "Retry"};
        buttons[1] = {IDCANCEL, "Cancel"};
        escape = 1;
        return 2;
    default:
        buttons[0] = {IDOK, "OK"};
        escape = 0;
        return 1;
    }
}

int DefaultIndex(UINT type, int buttonCount)
{
    int index = static_cast<int>((type & MB_DEFMASK) >> 8);
    return index < buttonCount ? index : 0;
}

// A display is there to show a box on: not when the video driver is one that
// draws nowhere, nor when no window system is reachable.
bool DisplayAvailable()
{
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if (driver && (std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "offscreen") == 0))
        return false;
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 && *x11) || (wayland && *wayland);
}

// ---- Boxes on a display, each in a process of its own
//
// A box on a display waits for its answer in a process of its own: the
// program itself, started again with kBoxVariable naming its parent, whose
// start (RunAsMessageBox, before anything else of the program runs) shows
// the box and ends. Its process group is its own, so that it and whatever
// the window system's box starts end together: at the program's end,
// whatever way it ends (a signal, ExitProcess, a crash: the box process is
// told of its parent's end), and when a request to end the program (SIGINT,
// SIGTERM) has waited kQuitWhileBoxMs while a box is up.
constexpr char kBoxVariable[] = "TARROWMERE_MESSAGE_BOX";
constexpr int kBoxSocket = 3; // the box process's end of the socket
constexpr int64_t kQuitWhileBoxMs = 1000;

// The process groups of the boxes up at the moment (0: a free place).
constexpr int kMaxBoxes = 8;
std::atomic<pid_t> g_boxGroups[kMaxBoxes];

// The program that shows the boxes instead, for tests.
std::mutex g_boxCommandMutex;
std::vector<std::string> g_boxCommand;

std::vector<std::string> BoxCommand()
{
    std::lock_guard<std::mutex> guard(g_boxCommandMutex);
    return g_boxCommand;
}

// The request and the answer travel as 32-bit numbers and counted strings.
void PutNumber(std::string& out, int32_t value)
{
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

void PutText(std::string& out, const char* text)
{
    const std::string value = text ? text : "";
    PutNumber(out, int32_t(value.size()));
    out += value;
}

bool TakeNumber(const std::string& in, size_t& at, int32_t* value)
{
    if (in.size() - at < sizeof *value)
        return false;
    std::memcpy(value, in.data() + at, sizeof *value);
    at += sizeof *value;
    return true;
}

bool TakeText(const std::string& in, size_t& at, std::string* text)
{
    int32_t size = 0;
    if (!TakeNumber(in, at, &size) || size < 0 || in.size() - at < size_t(size))
        return false;
    text->assign(in, at, size_t(size));
    at += size_t(size);
    return true;
}

bool WriteAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

// What the box process was given: everything until the other end stops writing.
std::string ReadToEnd(int fd)
{
    std::string in;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return in;
        in.append(buffer, size_t(n));
    }
}

// The box process ends with the processes its box started.
void EndBoxGroup(int)
{
    kill(0, SIGKILL);
}

// The start of a box process: shows the box its parent sent and answers
// with SDL_ShowMessageBox's result and the button chosen.
__attribute__((constructor)) void RunAsMessageBox()
{
    const char* parent = std::getenv(kBoxVariable);
    if (!parent)
        return;
    // Told of the parent's end (its process, or the thread that waits for
    // the box) as by SIGTERM, which ends the box's whole group.
    struct sigaction end {};
    end.sa_handler = &EndBoxGroup;
    sigemptyset(&end.sa_mask);
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        sigaction(signal, &end, nullptr);
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (std::to_string(getppid()) != parent)
        _exit(1);
    const std::string in = ReadToEnd(kBoxSocket);
    size_t at = 0;
    int32_t flags = 0, count = 0;
    std::string title, message;
    std::vector<std::string> labels;
    std::vector<SDL_MessageBoxButtonData> buttons;
    bool read = TakeNumber(in, at, &flags) && TakeText(in, at, &title) && TakeText(in, at, &message) &&
                TakeNumber(in, at, &count) && count >= 0 && count <= 3;
    for (int32_t i = 0; read && i < count; ++i) {
        int32_t buttonFlags = 0, id = 0;
        labels.emplace_back();
        read = TakeNumber(in, at, &buttonFlags) && TakeNumber(in, at, &id) && TakeText(in, at, &labels.back());
        buttons.push_back(SDL_MessageBoxButtonData{Uint32(buttonFlags), id, nullptr});
    }
    if (!read)
        _exit(1);
    for (size_t i = 0; i < buttons.size(); ++i)
        buttons[i].text = labels[i].c_str();
    SDL_MessageBoxData box{};
    box.flags = Uint32(flags);
    box.title = title.c_str();
    box.message = message.c_str();
    box.numbuttons = int(buttons.size());
    box.buttons = buttons.data();
    int chosen = -1;
    std::string answer;
    PutNumber(answer, SDL_ShowMessageBox(&box, &chosen));
    PutNumber(answer, chosen);
    WriteAll(kBoxSocket, answer.data(), answer.size());
    _exit(0);
}

int TakeBoxPlace(pid_t group)
{
    for (int i = 0; i < kMaxBoxes; ++i) {
        pid_t free = 0;
        if (g_boxGroups[i].compare_exchange_strong(free, group))
            return i;
    }
    return -1;
}

// The box's outcome in its own process.
enum class BoxOutcome { kShown, kFailed, kNotStarted };

// Shows the box in a process of its own and waits for its answer; a request
// to end the program that waits kQuitWhileBoxMs ends it, the box with it.
BoxOutcome ShowInOwnProcess(const SDL_MessageBoxData& box, int* chosen)
{
    std::string request;
    PutNumber(request, int32_t(box.flags));
    PutText(request, box.title);
    PutText(request, box.message);
    PutNumber(request, box.numbuttons);
    for (int i = 0; i < box.numbuttons; ++i) {
        PutNumber(request, int32_t(box.buttons[i].flags));
        PutNumber(request, box.buttons[i].buttonid);
        PutText(request, box.buttons[i].text);
    }
    // All the box process is given is made before it starts: between fork
    // and exec only system calls run.
    std::vector<std::string> variables;
    for (char** v = ::environ; v && *v; ++v)
        if (std::strncmp(*v, kBoxVariable, sizeof kBoxVariable - 1) != 0 || (*v)[sizeof kBoxVariable - 1] != '=')
            variables.emplace_back(*v);
    const pid_t self = getpid();
    variables.push_back(std::string(kBoxVariable) + "=" + std::to_string(self));
    std::vector<char*> envp;
    for (std::string& v : variables)
        envp.push_back(v.data());
    envp.push_back(nullptr);
    std::vector<std::string> command = BoxCommand();
    if (command.empty())
        command.push_back("/proc/self/exe");
    std::vector<char*> argv;
    for (std::string& word : command)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return BoxOutcome::kNotStarted;
    InstallQuitSignalHandlers();
    const pid_t child = fork();
    if (child < 0) {
        close(ends[0]);
        close(ends[1]);
        return BoxOutcome::kNotStarted;
    }
    if (child == 0) {
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != self)
            _exit(126);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        // Of the program's files the box keeps its standard streams.
        if (dup2(ends[1], kBoxSocket) < 0)
            _exit(127);
        close_range(kBoxSocket + 1, ~0u, 0);
        execvpe(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    setpgid(child, child);
    close(ends[1]);
    const int place = TakeBoxPlace(child);
    const int fd = ends[0];
    bool sent = WriteAll(fd, request.data(), request.size());
    shutdown(fd, SHUT_WR);
    std::string answer;
    while (sent) {
        pollfd wait{fd, POLLIN, 0};
        const int ready = poll(&wait, 1, 50);
        if (ready > 0) {
            char buffer[64];
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n > 0) {
                answer.append(buffer, size_t(n));
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            break; // the box process has ended
        }
        const int64_t waiting = QuitRequestWaitingMs();
        if (waiting >= kQuitWhileBoxMs) {
            // Nobody takes the request while the box is up: it ends the program.
            EndMessageBoxes();
            fflush(nullptr);
            _exit(0);
        }
    }
    close(fd);
    if (!sent)
        kill(-child, SIGKILL);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (place >= 0)
        g_boxGroups[place] = 0;
    size_t at = 0;
    int32_t shown = -1, button = -1;
    if (TakeNumber(answer, at, &shown) && TakeNumber(answer, at, &button)) {
        *chosen = button;
        return shown == 0 ? BoxOutcome::kShown : BoxOutcome::kFailed;
    }
    // Not started as a box (the program could not be started again).
    return WIFEXITED(status) && WEXITSTATUS(status) >= 126 ? BoxOutcome::kNotStarted : BoxOutcome::kFailed;
}

} // namespace

void EndMessageBoxes()
{
    for (std::atomic<pid_t>& group : g_boxGroups)
        if (const pid_t g = group.load(); g > 0)
            kill(-g, SIGKILL);
}

bool MessageBoxAnswerable()
{
    return g_testAnswer.load() != 0 || DisplayAvailable();
}

int MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT type)
{
    const char* shownText = text ? text : "";
    const char* shownCaption = caption ? caption : "";
    {
        std::lock_guard<std::mutex> guard(g_recordMutex);
        g_lastBox.text = shownText;
        g_lastBox.caption = shownCaption;
        g_lastBox.type = type;
        ++g_boxCount;
    }
    if (int answer = g_testAnswer.load())
        return answer;

    Button buttons[3];
    int escape = -1;
    int count = ButtonsOf(type, buttons, escape);
    int defaultIndex = DefaultIndex(type, count);

    if (DisplayAvailable() || !BoxCommand().empty()) {
        std::string utf8Text = CodePageToUtf8(shownText);
        std::string utf8Caption = CodePageToUtf8(shownCaption);
        SDL_MessageBoxButtonData data[3];
        for (int i = 0; i < count; ++i) {
            data[i].flags = 0;
            if (i == defaultIndex)
                data[i].flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
            if (i == escape)
                data[i].flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
            data[i].buttonid = buttons[i].id;
            data[i].text = buttons[i].label;
        }
        SDL_MessageBoxData box{};
        switch (type & MB_ICONMASK) {
        case MB_ICONERROR:
            box.flags = SDL_MESSAGEBOX_ERROR;
            break;
        case MB_ICONWARNING:
            box.flags = SDL_MESSAGEBOX_WARNING;
            break;
        default:
            box.flags = SDL_MESSAGEBOX_INFORMATION;
            break;
        }
#if SDL_VERSION_ATLEAST(2, 0, 12)
        box.flags |= SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
#endif
        box.title = utf8Caption.c_str();
        box.message = utf8Text.c_str();
        box.numbuttons = count;
        box.buttons = data;
        int chosen = -1;
        BoxOutcome outcome = ShowInOwnProcess(box, &chosen);
        if (outcome == BoxOutcome::kNotStarted)
            outcome = SDL_ShowMessageBox(&box, &chosen) == 0 ? BoxOutcome::kShown : BoxOutcome::kFailed;
        if (outcome == BoxOutcome::kShown) {
            if (chosen >= 0)
                return chosen;
            // Closed without a button: what Escape would have chosen.
            return escape >= 0 ? buttons[escape].id : buttons[defaultIndex].id;
        }
    }

    // No display: the text goes to standard error and the box gives its
    // default answer.
    std::string line = CodePageToUtf8(shownCaption) + ": " + CodePageToUtf8(shownText) + "\n";
    fputs(line.c_str(), stderr);
    fflush(stderr);
    return buttons[defaultIndex].id;
}

void SetMessageBoxCommandForTesting(const std::vector<std::string>& command)
{
    std::lock_guard<std::mutex> guard(g_boxCommandMutex);
    g_boxCommand = command;
}

void SetMessageBoxAnswerForTesting(int answer)
{
    g_testAnswer = answer;
}

MessageBoxRecord LastMessageBoxForTesting()
{
    std::lock_guard<std::mutex> guard(g_recordMutex);
    return g_lastBox;
}

unsigned MessageBoxCountForTesting()
{
    std::lock_guard<std::mutex> guard(g_recordMutex);
    return g_boxCount;
}

void ExitProcess(UINT exitCode)
{
    EndMessageBoxes();
    fflush(nullptr);
    _exit(static_cast<int>(exitCode));
}
