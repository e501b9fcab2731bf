#pragma once

// Tells the window whether a wait is in progress: an integrator call or a
// gold-rate fetch runs a nested event loop, and commands that change rows
// must not run inside it, since the waiting code holds indexes into them.
class BusyGuard {
public:
    // Whether a Hold lives or a reply wait of this thread is in progress.
    bool isBusy() const;

    // Marks the window busy while it lives.
    class Hold {
    public:
        explicit Hold(BusyGuard &guard);
        ~Hold();
        Hold(const Hold &) = delete;
        Hold &operator=(const Hold &) = delete;

    private:
        BusyGuard &guard;
    };

private:
    int holds = 0;
};
