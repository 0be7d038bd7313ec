// A call's recogniser made on a thread of its own. The child is handed over only through
// the join, so the call's thread sees it whole.
#include "RecogniserRequest.h"

#include "CVorelManager.h"
#include "Jov.h"

#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

RecogniserRequest::RecogniserRequest() : n_event(eventfd(0, EFD_CLOEXEC))
{
    thread = std::thread([this] {
        p_child = Jov::getVorelManager()->pop();
        uint64_t n_one = 1;
        // Cannot fail but on a counter at its limit, which is readable all the same.
        ssize_t n_written = write(n_event, &n_one, sizeof(n_one));
        (void)n_written;
    });
}

RecogniserRequest::~RecogniserRequest()
{
    Jov::getVorelManager()->push(take());
    if (n_event >= 0)
        close(n_event);
}

CVorel* RecogniserRequest::take()
{
    if (thread.joinable())
        thread.join();
    CVorel* p_taken = p_child;
    p_child = nullptr;
    return p_taken;
}
