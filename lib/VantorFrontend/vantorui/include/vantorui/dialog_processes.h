#pragma once
// Dialogs and boxes that another process shows while a thread of this program waits for the
// player's answer: zenity's file selection, and SDL's message box, which SDL shows on X11 from
// a child process that it forks and waits for. A quit never waits for that answer:
// close_dialogs() ends every such process, the waiting thread goes on as if the dialog had
// been cancelled or its box closed, and every dialog that comes later is not shown at all.
namespace vantorui {

// The calling thread waits for a dialog process for the length of this scope. A process that
// the thread forks inside the scope is taken for the dialog's: it ends with this thread, too,
// so that no dialog outlives the program however the program ends (a process started without
// fork, as posix_spawn starts it, is not: start dialogs with fork and exec). The last process
// forked in the scope is the one followed. A close reaches that process and no other, through
// the kernel, which follows it as a process and not by its id: once it has been reaped, whatever
// process gets its id next is left alone. That needs no process descriptors, so it holds on
// kernels and in sandboxes without them too. At most 16 scopes at a time: a further one counts
// as closed.
class DialogWait {
public:
    DialogWait();
    ~DialogWait();
    DialogWait(const DialogWait&) = delete;
    DialogWait& operator=(const DialogWait&) = delete;

    // The dialogs were closed: the dialog is not to be shown, or it was ended.
    bool closed() const;

private:
    int slot_ = -1;
    int previous_slot_ = -1;
};

// Ends the process of every dialog waited for now, and closes every later one at once. For
// good: the program is quitting. A signal handler only asks for the quit: this is called from
// the code that carries it out.
void close_dialogs();
bool are_dialogs_closed();

} // namespace vantorui
