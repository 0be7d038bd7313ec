// The recogniser pool. Every change of the slots and counts runs under the pool's mutex; a
// master is loaded outside it so that calls can take children meanwhile.
#include "CVorelManager.h"

#include "CConfiguration.h"
#include "CVorel.h"
#include "Jov.h"
#include "postproc.h"

#include <string>

CVorelManager* Jov::p_vorel_manager = nullptr;

namespace {

std::string withoutSlashes(const std::string& s_folder)
{
    size_t first = s_folder.find_first_not_of('/');
    if (first == std::string::npos)
        return "";
    return s_folder.substr(first, s_folder.find_last_not_of('/') + 1 - first);
}

// Which of the two names of the model folder is served: an engine-version row in use
// (E_USEYN = 1) wins over VOREL.TARGET, and an edit of one that the other does not follow serves
// another model than meant.
std::string modelFolderSource(const stVOREL& vorel)
{
    if (!vorel.b_target_from_row)
        return "VOREL.TARGET of tovan_mwrt.conf (no engine-version row with E_USEYN = 1 was read)";
    std::string s_source = "the engine-version row (TB_ENG_VER.E_FILE_PATH, E_USEYN = 1)";
    if (withoutSlashes(vorel.s_target) == withoutSlashes(vorel.s_target_conf))
        return s_source + ", as VOREL.TARGET";
    return s_source + ", not VOREL.TARGET = " + vorel.s_target_conf + ": the row wins";
}

}  // namespace

CVorelManager* Jov::getVorelManager()
{
    if (!p_vorel_manager) {
        jovprintf(DEBUG, "Jov::getVorelManager() - Create Instance");
        p_vorel_manager = new CVorelManager();
        p_vorel_manager->createMaster();
    }
    return p_vorel_manager;
}

CVorelManager::CVorelManager()
    : b_run(true), n_foreground(0), n_background(1), p_master{nullptr, nullptr}, p_master_yn(nullptr),
      b_postproc(false)
{
    pthread_mutex_init(&mutex, nullptr);
}

CVorelManager::~CVorelManager()
{
    b_run = false;
    closeChild();
    closeMaster();
    pthread_mutex_destroy(&mutex);
}

void CVorelManager::createMaster()
{
    jovprintf(DEBUG, "CVorelManager::createMaster() - [ Pomk-Vorel DNN ]");
    CConfiguration* conf = Jov::conf();
    if (!p_master_yn) {
        p_master_yn = new CVorel(conf);
        // The second model is optional: only one whose folder is there and fails to load is
        // an error.
        p_master_yn->setConfig_yn();
        if (!p_master_yn->hasModelFolder())
            jovprintf(INFO, " = vorel.yn.m - no second model configured (%s not found)", p_master_yn->s_root.c_str());
        else if (p_master_yn->getMaster_yn() < 0)
            jovprintf(ERROR, " = vorel.yn.m - fail to create master.yn vorel ..");
        else
            jovprintf(INFO, " = vorel.yn.m - ready !");
    }

    pthread_mutex_lock(&mutex);
    // A foreground master that failed to load serves nobody: the next load takes its place
    // as at start-up.
    CVorel* fg = p_master[n_foreground];
    bool b_startup = fg == nullptr || (!fg->pVorel && fg->n_cnt <= 0);
    if (fg && b_startup)
        closeMaster(n_foreground);
    bool b_busy = !b_startup && p_master[n_background] && p_master[n_background]->n_cnt > 0;
    if (!b_startup && !b_busy)
        closeMaster(n_background);
    pthread_mutex_unlock(&mutex);

    if (b_busy) {
        // The retired master still serves calls and must outlive their children.
        jovprintf(ERROR, "CVorelManager::createMaster() - Background Master Vorel still in use, no new master ..");
        return;
    }
    jovprintf(INFO, "CVorelManager::createMaster() - Create %s Master Vorel - Version: %d",
              b_startup ? "Foreground" : "Background", conf->g_vorel.n_version);
    CVorel* p_new = new CVorel(conf);
    jovprintf(INFO, "CVorelManager::createMaster() - model folder %s, named by %s", p_new->s_root.c_str(),
              modelFolderSource(conf->g_vorel).c_str());
    bool b_ok = p_new->getMaster() >= 0;
    if (!b_ok)
        jovprintf(ERROR, " = vorel.m - fail to create master vorel ..");
    // The post-processor is process-wide: the first master that loads starts it, before any
    // call can be given a child of that master.
    if (b_ok && !b_postproc) {
        b_postproc = p_new->createPostProc() > 0;
        // Without the post-processor every call's text would be empty: such a model is not served.
        if (!b_postproc) {
            p_new->closeMaster();
            b_ok = false;
        }
    }

    // Installed and swapped in one step: a child returned in between would find the new
    // master idle in the background slot and close it.
    pthread_mutex_lock(&mutex);
    p_master[b_startup ? n_foreground : n_background] = p_new;
    if (b_startup)
        s_load_fault = b_ok ? "" : p_new->s_load_fault;
    if (b_ok && !b_startup)
        swapLocked();
    noteForeground();
    pthread_mutex_unlock(&mutex);

    if (b_ok)
        jovprintf(INFO, " = vorel.m - ready !");
}

std::string CVorelManager::loadFault()
{
    pthread_mutex_lock(&mutex);
    std::string s_fault = s_load_fault;
    pthread_mutex_unlock(&mutex);
    return s_fault;
}

bool CVorelManager::hasMaster()
{
    return b_serving;
}

void CVorelManager::noteForeground()
{
    CVorel* fg = p_master[n_foreground];
    b_serving = fg && fg->pVorel;
}

void CVorelManager::swapMaster()
{
    pthread_mutex_lock(&mutex);
    swapLocked();
    pthread_mutex_unlock(&mutex);
}

void CVorelManager::swapLocked()
{
    jovprintf(DEBUG, "CVorelManager::swapMaster() - %d > %d", n_foreground, n_background);
    CVorel* fg = p_master[n_foreground];
    CVorel* bg = p_master[n_background];
    // A master that failed to load has no decoder and must never serve calls.
    if (!bg || !bg->pVorel || (fg && fg->pVorel && fg->n_version >= bg->n_version))
        return;
    int n_idx = n_foreground;
    n_foreground = n_background;
    n_background = n_idx;
    noteForeground();
}

CVorel* CVorelManager::pop()
{
    pthread_mutex_lock(&mutex);
    CVorel* fg = p_master[n_foreground];
    int n_old = fg ? fg->n_cnt : 0;
    if (!fg || n_old >= Jov::conf()->g_vorel.n_channel) {
        jovprintf(INFO, "CVorelManager::popChild() - No Child(Channel Full) !");
        pthread_mutex_unlock(&mutex);
        return nullptr;
    }
    CVorel* p_child = new CVorel(Jov::conf());
    if (p_child->getChild(fg->pVorel) < 0) {
        // Never handed out: a child without a decoder must not reach the decoder.
        jovprintf(ERROR, " = vorel.c%d - fail to create child vorel ..", n_old);
        p_child->closeChild();
        delete p_child;
        pthread_mutex_unlock(&mutex);
        return nullptr;
    }
    jovprintf(INFO, " = vorel.c%d - ready ! \n", n_old);
    p_child->p_parent = fg;
    childq.add(p_child);
    fg->n_cnt = n_old + 1;
    jovprintf(DEBUG, "CVorelManager::pop() - Queue Size(%d): %d > %d", childq.size(), n_old, fg->n_cnt);
    pthread_mutex_unlock(&mutex);
    return p_child;
}

void CVorelManager::push(CVorel* p_child)
{
    if (!p_child)
        return;
    pthread_mutex_lock(&mutex);
    CVorel* p_owner = p_child->p_parent;
    int n_version = p_child->n_version;
    int n_old = p_owner->n_cnt;
    childq.remove(p_child);
    p_child->closeChild();
    delete p_child;
    p_owner->n_cnt = n_old - 1;
    jovprintf(DEBUG, "CVorelManager::push() - Child Vorel Version: %d, Queue Size(%d): %d > %d", n_version,
              childq.size(), n_old, p_owner->n_cnt);
    closeIdleBackground();
    pthread_mutex_unlock(&mutex);
}

void CVorelManager::closeIdleBackground()
{
    CVorel* bg = p_master[n_background];
    if (bg && bg->n_cnt <= 0) {
        closeMaster(n_background);
        jovprintf(DEBUG, "CVorelManager::push() - Background Master Vorel Closed");
    }
}

void CVorelManager::closeChild()
{
    jovprintf(DEBUG, "CVorelManager::closeChild() - Queue Size: %d", childq.size());
    while (childq.size() > 0) {
        CVorel* p_child = childq.remove();
        p_child->closeChild();
        delete p_child;
    }
}

void CVorelManager::closeMaster()
{
    if (p_master_yn) {
        p_master_yn->closeMaster_yn();
        delete p_master_yn;
        p_master_yn = nullptr;
    }
    if (b_run) {
        jovprintf(DEBUG, "CVorelManager::closeMaster() - Close Background Master Vorel");
        closeMaster(n_background);
        return;
    }
    jovprintf(DEBUG, "CVorelManager::closeMaster() - Close All Master Vorel");
    closeMaster(0);
    closeMaster(1);
    if (b_postproc) {
        closeSPLPostProc();
        b_postproc = false;
    }
}

void CVorelManager::closeMaster(int n_idx)
{
    jovprintf(DEBUG, "CVorelManager::closeMaster() - Close Master Vorel: %d", n_idx);
    if (!p_master[n_idx])
        return;
    p_master[n_idx]->closeMaster();
    delete p_master[n_idx];
    p_master[n_idx] = nullptr;
    noteForeground();
}
