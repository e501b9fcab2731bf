#pragma once

// Integrator calls and gold-rate fetches wait in nested event loops, so keys
// and buttons keep working while they wait. The window holds one BusyGuard;
// every wait takes a Hold, and commands that change rows refuse to start
// while isBusy(), so a second press cannot act on rows a call is about to
// write.
class BusyGuard {
public:
    bool isBusy() const { return holds > 0; }

    class Hold {
    public:
        explicit Hold(BusyGuard &held)
            : guard(held) {
            ++guard.holds;
        }
        ~Hold() { --guard.holds; }
        Hold(const Hold &) = delete;
        Hold &operator=(const Hold &) = delete;

    private:
        BusyGuard &guard;
    };

private:
    int holds = 0;
};
