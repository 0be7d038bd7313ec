// The revised audio object's work, which no module of the system holds: the server's audio
// steps, with the recognition marked running for the destructor, and the recogniser
// returned by the audio thread as soon as the utterance is done.
#include "ThreadFTP.h"

#include "CVorelManager.h"
#include "Jov.h"

void ThreadFTP::work()
{
    if (!openCall())
        return;
    if (awaitUtterance()) {
        b_stt_flag = true;
        recognise();
        b_stt_flag = false;
    }
    Jov::getVorelManager()->push(p_child);
    p_child = nullptr;
    g_caller.logForeign(n_tid);
}
