// A recogniser instance over the decoder: model paths under a model directory, the decoder
// master or child, and for a child its two front ends and the silence-feature table.
#include "CVorel.h"

#include "CConfiguration.h"
#include "FN.h"
#include "Jov.h"
#include "postproc.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

static const char* const kFixedModelDir = "/home/opsuser/Ovikdnn/default_yn/";
static const char* const kSilenceFile = "tools/sil_dnn.data";
static const int kSilenceFileFrames = 100;
static const int kSilenceCopies = 11;
static const int kSilenceRoom = 1024 + 128;
static const int kSmallBatchSilenceFrames = 90;
static const int kTrailingSilenceFrames = 40;
static const int kMaxPostProcWorkers = 32;
// Frames a restart of a front end's detector analyses again within one step.
static const int kRestartFrames = 51;
// Samples of the longest datagram of a call (640 bytes).
static const int kDatagramSamples = 320;

// Reads the whole file into p_text (null: reads it and keeps nothing); why it cannot be read to
// its end, or 0. A folder opens and then reads as nothing (a user dictionary without a word, say),
// and a failing disk may give part of a file: a reader that stops at the end of its input cannot
// tell either from a shorter file.
static int readFileText(const char* s_path, std::string* p_text)
{
    FILE* fp = fopen(s_path, "rb");
    if (!fp)
        return errno;
    char buf[65536];
    size_t n_got;
    while ((n_got = fread(buf, 1, sizeof(buf), fp)) > 0)
        if (p_text)
            p_text->append(buf, n_got);
    int n_error = ferror(fp) ? errno : 0;
    fclose(fp);
    return n_error;
}

// The readings of every loaded master by its decoder handle, through which a child is made.
namespace {
struct LoadedMasters {
    std::mutex mutex;
    std::map<const Vorel*, std::shared_ptr<const ModelReadings>> readings;
};
LoadedMasters& loadedMasters()
{
    static LoadedMasters masters;
    return masters;
}
std::shared_ptr<const ModelReadings> readingsOf(const Vorel* pMaster)
{
    std::lock_guard<std::mutex> lock(loadedMasters().mutex);
    auto it = loadedMasters().readings.find(pMaster);
    return it == loadedMasters().readings.end() ? nullptr : it->second;
}
void noteReadings(const Vorel* pMaster, std::shared_ptr<const ModelReadings> p_readings)
{
    std::lock_guard<std::mutex> lock(loadedMasters().mutex);
    if (p_readings)
        loadedMasters().readings[pMaster] = std::move(p_readings);
    else
        loadedMasters().readings.erase(pMaster);
}
}  // namespace

CVorel::CVorel(CConfiguration* in_conf)
    : n_version(in_conf ? in_conf->g_vorel.n_version : 0), n_cnt(0), featdim_epd(-1), featdim_dnn(-1),
      mfcc_size(-1), miniBatch(128), useGPU(0), idGPU(0), priorWeight(0.8f), m_psil(nullptr), n_sil_frames(0),
      pVorel(nullptr), feEPD(nullptr), feDNN(nullptr), conf(in_conf), p_parent(nullptr)
{
    if (conf)
        s_root = conf->g_vorel.s_root + "/" + conf->g_vorel.s_target + "/";
    for (char* path : {sam, sfsm, sym, adapt, prior, lda, tagging, chunking, userDic, confEPD, confDNN, sttVorel})
        path[0] = '\0';
}

CVorel::~CVorel() = default;

void CVorel::setPath(char* dst, const char* s_relative)
{
    snprintf(dst, kPathSize, "%s%s", s_root.c_str(), s_relative);
}

int CVorel::setModelPaths(const std::string& s_dir, int n_mini_batch)
{
    if (!conf)
        return -1;
    s_root = s_dir;
    setPath(sam, "stt_images_dnn/stt_release.sam.bin");
    setPath(sfsm, "stt_images_dnn/stt_release.sfsm.bin");
    setPath(sym, "stt_images_dnn/stt_release.sym.bin");
    setPath(adapt, "stt_images_dnn/final.dnn.adapt");
    setPath(prior, "stt_images_dnn/final.dnn.prior.bin");
    setPath(lda, "stt_images_dnn/final.dnn.lda.bin");
    setPath(tagging, "stt_images_dnn/tagging.release.bin");
    setPath(chunking, "stt_images_dnn/chunking.release.bin");
    setPath(userDic, "stt_images_dnn/user_dic.txt");
    priorWeight = 0.8f;
    miniBatch = n_mini_batch;
    useGPU = conf->g_vorel.b_gpu ? 1 : 0;
    idGPU = 0;
    featdim_epd = featdim_dnn = mfcc_size = -1;
    return 1;
}

int CVorel::setConfig()
{
    return setModelPaths(s_root, 128);
}

int CVorel::setConfig_yn()
{
    return setModelPaths(kFixedModelDir, 1);
}

bool CVorel::hasModelFolder() const
{
    struct stat st;
    return stat(s_root.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string CVorel::firstUnreadableModelFile(bool b_postproc_only) const
{
    const std::string network = std::string(adapt) + ".bin";
    std::vector<const char*> v_paths = {tagging, chunking, userDic};
    if (!b_postproc_only)
        v_paths.insert(v_paths.begin(), {sam, network.c_str(), prior, lda, sfsm, sym});
    for (const char* path : v_paths) {
        std::string s_name = std::string(path).substr(s_root.size());
        if (access(path, R_OK) != 0)
            return "lacks " + s_name;
        int n_error = readFileText(path, nullptr);
        if (n_error != 0)
            return "does not fit: " + s_name + ": cannot read the file: " + strerror(n_error);
    }
    return "";
}

// A child's front end set up from its master's reading of an option file; null after one ERROR
// line naming the file and why (a file its options name that is read again, such as an
// LDA_TRANSFORM_FILE, now failing): the call is recorded and not recognised, never served with
// settings other than the model's.
LFrontEnd* CVorel::openFrontEnd(int n_flags, const std::string& s_options, const char* s_name, const char* s_kind,
                                int* p_outdim)
{
    *p_outdim = -1;
    LFrontEnd* fe = createLFrontEndExt(n_flags);
    if (!fe)
        return nullptr;
    char s_fault[256];
    if (readOptionTextLFrontEnd(fe, s_options.data(), static_cast<int>(s_options.size()), s_fault,
                                sizeof(s_fault)) != 0) {
        jovprintf(ERROR, "CVorel::setFrontEnd() - model folder %s: %s as read when the model loaded: %s", s_root.c_str(),
                  s_name, s_fault);
        closeLFrontEnd(fe);
        return nullptr;
    }
    resetLFrontEnd(fe);
    if (getIntValueLFrontEnd(fe, "FRONTEND_OUTDIM", p_outdim) == -1) {
        *p_outdim = -1;
        jovprintf(ERROR, "CVorel::setFrontEnd() - FRONTEND_OUTDIM.%s | fail to read ..", s_kind);
    } else {
        jovprintf(INFO, "CVorel::setFrontEnd() - FRONTEND_OUTDIM.%s | %d", s_kind, *p_outdim);
    }
    return fe;
}

int CVorel::setFrontEnd()
{
    setPath(confEPD, "conf/frontend_53.cfg");
    setPath(confDNN, "conf/frontend_dnn.cfg");
    if (!p_readings) {
        jovprintf(ERROR, "CVorel::setFrontEnd() - no loaded master's options for the child ..");
        return -1;
    }

    jovprintf(INFO, "CVorel::setFrontEnd() - FrontEnd.EPD");
    featdim_epd = -1;
    if (!feEPD) {
        feEPD = openFrontEnd(1, p_readings->s_epd_options, "conf/frontend_53.cfg", "EPD", &featdim_epd);
        // Room for the steps of a whole call: its datagrams reach the detector at most one
        // datagram's samples at a time.
        long n_room = feEPD ? getLStepOutputBound(feEPD, kDatagramSamples) : -1;
        if (n_room > 0)
            v_epd_out.resize(static_cast<size_t>(n_room));
        if (feEPD)
            jovprintf(INFO, "CVorel::setFrontEnd() - createLFrontEndExt.EPD - OK !");
        else
            jovprintf(ERROR, "CVorel::setFrontEnd() - createLFrontEndExt.EPD - fail ..");
    }

    jovprintf(INFO, "CVorel::setFrontEnd() - FrontEnd.STT");
    mfcc_size = featdim_dnn = -1;
    if (!feDNN) {
        feDNN = openFrontEnd(3, p_readings->s_dnn_options, "conf/frontend_dnn.cfg", "DNN", &mfcc_size);
        if (mfcc_size > 0)
            featdim_dnn = mfcc_size * miniBatch;
        if (feDNN)
            jovprintf(INFO, "createLFrontEndExt.DNN - OK !");
        else
            jovprintf(ERROR, "createLFrontEndExt.DNN - Fail ..");
    }

    if (featdim_epd < 1 || featdim_dnn < 1)
        return -1;
    // The decoder reads the table and never writes it.
    m_psil = const_cast<float*>(p_readings->v_silence.data());
    n_sil_frames = p_readings->n_silence_frames;
    return 1;
}

int CVorel::createMaster()
{
    if (pVorel)
        return 0;
    setPath(sttVorel, "conf/stt_vorel.cfg");
    setPath(confEPD, "conf/frontend_53.cfg");
    // The post-processor reads its models only once the master stands; without them every call
    // would be answered with an empty text, or without the words of the user dictionary, so a
    // model that lacks one, or holds a folder in its place, is not loaded.
    std::string s_unreadable = firstUnreadableModelFile(true);
    pVorel = s_unreadable.empty()
                 ? createMasterVorelDNN(sam, adapt, prior, lda, miniBatch, useGPU, priorWeight, idGPU, sfsm, sym)
                 : nullptr;
    if (!pVorel) {
        // Whoever set up the model directory must learn where the server looked and for what.
        s_unreadable = firstUnreadableModelFile(false);
        if (!hasModelFolder())
            refuseLoad("CVorel::createMaster() - createMasterVorelDNN - Fail .. model folder %s not found",
                       s_root.c_str());
        else if (!s_unreadable.empty())
            refuseLoad("CVorel::createMaster() - createMasterVorelDNN - Fail .. model folder %s %s",
                       s_root.c_str(), s_unreadable.c_str());
        else
            refuseLoad("CVorel::createMaster() - createMasterVorelDNN - Fail .. model folder %s does not fit: %s",
                       s_root.c_str(), getVorelLastErrorText());
        return -1;
    }
    // What the children take from the master instead of the files, read once here.
    auto p_read = std::make_shared<ModelReadings>();
    p_read->s_root = s_root;
    if (readFrontEndOptions(p_read.get()) < 0 || checkSearchSettings() < 0 || readSilenceTable(p_read.get()) < 0) {
        freeMasterVorelDNN(pVorel);
        pVorel = nullptr;
        return -1;
    }
    jovprintf(INFO, "CVorel::createMaster() - createMasterVorelDNN - OK ! [GPU:%d]", useGPU);
    // A search left at the decoder's defaults is not the search the model was made for.
    if (readSVorelConfig(pVorel, sttVorel) < 0) {
        refuseLoad("CVorel::createMaster() - readSVorelConfig - fail .. model folder %s: conf/stt_vorel.cfg: %s",
                   s_root.c_str(), getVorelLastErrorText());
        freeMasterVorelDNN(pVorel);
        pVorel = nullptr;
        return -1;
    }
    jovprintf(INFO, "CVorel::createMaster() - readSVorelConfig - OK !");
    warnUntriedSearchSettings();
    p_readings = p_read;
    noteReadings(pVorel, p_read);
    jovprintf(INFO, "CVorel::createMaster() - createMasterVorelDNN - OK !");
    return 1;
}

// Every call's children set their front ends up from these files as read here: a line a front end
// refuses, or feature frames of another width than the network reads, must keep the model from
// serving calls rather than show on each of them (a frame narrower than the network's input made
// the decoder read past the features).
int CVorel::readFrontEndOptions(ModelReadings* p_read)
{
    setPath(confDNN, "conf/frontend_dnn.cfg");
    char s_fault[256];
    // Without its end-point options every call would end at the front end's default end point,
    // not the model's.
    if (readOptionFile(confEPD, "conf/frontend_53.cfg", &p_read->s_epd_options) < 0)
        return -1;
    const std::string& s_epd = p_read->s_epd_options;
    if (checkOptionTextLFrontEnd(1, s_epd.data(), static_cast<int>(s_epd.size()), s_fault, sizeof(s_fault)) < 0)
        return refuseModelFile("conf/frontend_53.cfg", s_fault);
    if (readOptionFile(confDNN, "conf/frontend_dnn.cfg", &p_read->s_dnn_options) < 0)
        return -1;
    const std::string& s_dnn = p_read->s_dnn_options;
    mfcc_size = checkOptionTextLFrontEnd(3, s_dnn.data(), static_cast<int>(s_dnn.size()), s_fault, sizeof(s_fault));
    if (mfcc_size < 0)
        return refuseModelFile("conf/frontend_dnn.cfg", s_fault);
    return checkFeatureWidth(pVorel, "createMaster");
}

int CVorel::readOptionFile(const char* s_path, const char* s_name, std::string* p_text)
{
    if (access(s_path, R_OK) != 0) {
        refuseLoad("CVorel::createMaster() - model folder %s lacks %s", s_root.c_str(), s_name);
        return -1;
    }
    int n_error = readFileText(s_path, p_text);
    if (n_error == 0 && p_text->size() > INT_MAX)
        n_error = EFBIG;
    if (n_error == 0)
        return 1;
    return refuseModelFile(s_name, (std::string("cannot read the file: ") + strerror(n_error)).c_str());
}

// Every line of the search settings is read into the master that all calls share: one the
// decoder would skip, or a value that empties the search or floods it with words, must keep the
// model from serving calls.
int CVorel::checkSearchSettings()
{
    char s_fault[256];
    if (checkSVorelConfigFile(sttVorel, s_fault, sizeof(s_fault)) == 0)
        return 1;
    return refuseModelFile("conf/stt_vorel.cfg", s_fault);
}

// Every child pads its last mini-batch with this table, read from the working folder: without
// one of whole frames of the model's features every call would come back without words, so the
// model is not served until the table fits (the pool tries again at every heartbeat). It is read
// here, once, and every child of the master takes it from there.
int CVorel::readSilenceTable(ModelReadings* p_read)
{
    struct stat st;
    long n_frame_bytes = static_cast<long>(mfcc_size) * static_cast<long>(sizeof(float));
    bool b_large = miniBatch > kSmallBatchSilenceFrames;
    long n_need = b_large ? kSilenceFileFrames : kSmallBatchSilenceFrames;
    if (stat(kSilenceFile, &st) != 0 || !S_ISREG(st.st_mode) || access(kSilenceFile, R_OK) != 0) {
        refuseLoad("CVorel::createMaster() - model folder %s is not served: no silence table %s in the working "
                   "folder (make_sil_table -c conf/frontend_dnn.cfg makes it)", s_root.c_str(), kSilenceFile);
        return -1;
    }
    long n_bytes = static_cast<long>(st.st_size);
    if (n_frame_bytes <= 0 || n_bytes % n_frame_bytes != 0 || n_bytes / n_frame_bytes < n_need) {
        refuseLoad("CVorel::createMaster() - model folder %s is not served: the silence table %s holds %ld bytes, "
                   "not %ld or more frames of the %d floats of conf/frontend_dnn.cfg (made from another front end's "
                   "options? make_sil_table -c conf/frontend_dnn.cfg makes it)", s_root.c_str(), kSilenceFile,
                   n_bytes, n_need, mfcc_size);
        return -1;
    }
    size_t n_block = static_cast<size_t>(n_need) * mfcc_size;
    p_read->v_silence.assign(static_cast<size_t>(b_large ? kSilenceRoom : kSmallBatchSilenceFrames) * mfcc_size, 0.0f);
    FILE* fp = fopen(kSilenceFile, "rb");
    size_t n_got = fp ? fread(p_read->v_silence.data(), sizeof(float), n_block, fp) : 0;
    if (fp)
        fclose(fp);
    if (n_got < n_block) {
        refuseLoad("CVorel::createMaster() - model folder %s is not served: the silence table %s cannot be read: %s",
                   s_root.c_str(), kSilenceFile, fp ? "it was cut short while it was read" : strerror(errno));
        return -1;
    }
    p_read->n_silence_frames = static_cast<int>(n_need);
    if (b_large) {
        for (int i = 1; i < kSilenceCopies; ++i)
            std::copy(p_read->v_silence.begin(), p_read->v_silence.begin() + n_block,
                      p_read->v_silence.begin() + i * n_block);
        p_read->n_silence_frames = kSilenceFileFrames * kSilenceCopies;
    }
    return 1;
}

void CVorel::refuseLoad(const char* s_format, ...)
{
    va_list args;
    va_start(args, s_format);
    char s_text[2048];
    vsnprintf(s_text, sizeof(s_text), s_format, args);
    va_end(args);
    jovprintf(ERROR, "%s", s_text);
    // The message without the method that wrote it: what a refused caller is told.
    const char* s_after = strstr(s_text, "() - ");
    if (s_load_fault.empty())
        s_load_fault = s_after ? s_after + 5 : s_text;
}

// Values the search takes without a fault that still break a trained model. LM_WEIGHT scales
// the word cost compiled into the network (30): too low and the noise after the words is heard as
// digits, too high and a word's cost outgrows PHONEENDBEAM, so no word ends (at 7 every call of
// the digit, phrase and number models came back empty or as one menu word); beams below 60 cut
// the right path, and ALIGN_MODE 0 leaves every result empty. Measured with stt_eval on the digit
// model's noisy and clean telephone sets, the phrase model's and a four-digit number grammar's:
// within these ranges none of them lost a point of word errors against the committed settings.
struct TriedSearchRange {
    const char* s_key;  // without the SPARAM_ prefix
    double d_low, d_high;
};
static const TriedSearchRange kTriedSearchRanges[] = {
    {"LM_WEIGHT", 0.8, 1.7},
    {"GENBEAM", 60, HUGE_VAL},
    {"PHONEENDBEAM", 60, HUGE_VAL},
    {"ALIGN_MODE", 1, 3},
};

void CVorel::warnUntriedSearchSettings()
{
    for (const TriedSearchRange& r : kTriedSearchRanges) {
        char s_value[64] = "";
        if (getSVorelConfig(pVorel, (std::string("SPARAM_") + r.s_key).c_str(), s_value) != 0)
            continue;
        double d_value = atof(s_value);
        if (d_value >= r.d_low && d_value <= r.d_high)
            continue;
        char s_range[64];
        if (std::isfinite(r.d_high))
            snprintf(s_range, sizeof(s_range), "outside %g-%g", r.d_low, r.d_high);
        else
            snprintf(s_range, sizeof(s_range), "below %g", r.d_low);
        jovprintf(WARN, "CVorel::createMaster() - WARN: model folder %s: conf/stt_vorel.cfg sets %s = %g, %s, where "
                  "the trained models keep their accuracy: it loads, but may hear calls as nothing or as other "
                  "words", s_root.c_str(), r.s_key, d_value, s_range);
    }
}

int CVorel::refuseModelFile(const char* s_file, const char* s_fault)
{
    refuseLoad("CVorel::createMaster() - model folder %s does not fit: %s: %s", s_root.c_str(), s_file, s_fault);
    return -1;
}

int CVorel::checkFeatureWidth(Vorel* pNetwork, const char* s_method)
{
    int n_input = getSVorelDNNInputDim(pNetwork);
    if (mfcc_size == n_input)
        return 1;
    refuseLoad("CVorel::%s() - model folder %s does not fit: conf/frontend_dnn.cfg gives frames of %d floats, "
               "the network stt_images_dnn/final.dnn.adapt.bin reads frames of %d", s_method, s_root.c_str(),
               mfcc_size, n_input);
    return -1;
}

int CVorel::createPostProc()
{
    int n_workers = std::min(conf ? conf->g_vorel.n_channel : 1, kMaxPostProcWorkers);
    if (Lat2cnWordNbestOutInit(tagging, chunking, userDic, n_workers) > 0) {
        jovprintf(INFO, "CVorel::createPostProc() - Lat2cnWordNbestOutInit - OK !");
        return 1;
    }
    refuseLoad("CVorel::createPostProc() - Lat2cnWordNbestOutInit - fail .. model folder %s: "
               "stt_images_dnn/tagging.release.bin, chunking.release.bin or user_dic.txt did not load: %s",
               s_root.c_str(), Lat2cnInitFault());
    return -2;
}

int CVorel::createChild(Vorel* pMaster)
{
    if (pVorel)
        return 0;
    if (!pMaster)
        return -2;
    pVorel = createChildVorelDNN(pMaster, sam, adapt, prior, lda, miniBatch, priorWeight, useGPU, idGPU);
    if (!pVorel) {
        // The decoder's reason, such as a result room that cannot be had.
        const char* s_why = getVorelLastErrorText();
        jovprintf(ERROR, "CVorel::createChild() - createChildVorelDNN - Fail ..%s%s", *s_why ? " " : "", s_why);
        return -3;
    }
    jovprintf(INFO, "CVorel::createChild() - createChildVorelDNN - OK ! [GPU:%d]", useGPU);
    jovprintf(INFO, "CVorel::createChild() - CVorelDNN - OK !");
    return 1;
}

int CVorel::getMaster()
{
    return loadMaster(setConfig(), true);
}

int CVorel::getMaster_yn()
{
    return loadMaster(setConfig_yn(), false);
}

int CVorel::loadMaster(int n_config, bool b_one_core)
{
    if (n_config < 0) {
        jovprintf(ERROR, "CVorel::getMaster() - fail to set config ..");
        return -1;
    }
    if (b_one_core)
        setSVorelLBCores(1);
    int n_ret = createMaster();
    if (n_ret < 0)
        jovprintf(ERROR, "CVorel::getMaster() - fail to create master vorel ..");
    return n_ret;
}

int CVorel::getChild(Vorel* pMaster)
{
    return loadChild(setConfig(), pMaster);
}

int CVorel::getChild_yn(Vorel* pMaster)
{
    return loadChild(setConfig_yn(), pMaster);
}

int CVorel::loadChild(int n_config, Vorel* pMaster)
{
    if (n_config < 0) {
        jovprintf(ERROR, "CVorel::getChild() - fail to set config ..");
        return -1;
    }
    // A child reads no file: it takes what its master read when the model loaded, and the
    // master's model directory with it.
    if (pMaster) {
        p_readings = readingsOf(pMaster);
        if (p_readings)
            setModelPaths(p_readings->s_root, miniBatch);
        if (setFrontEnd() < 0 || checkFeatureWidth(pMaster, "getChild") < 0) {
            jovprintf(ERROR, "CVorel::getChild() - fail to set frontend ..");
            return -1;
        }
    }
    int n_ret = createChild(pMaster);
    if (n_ret < 0)
        jovprintf(ERROR, "CVorel::getChild() - fail to create child vorel ..");
    return n_ret;
}

int CVorel::getEPD(short* buf, int n_buf_len, bool b_show_epdret)
{
    if (!feEPD || featdim_epd < 1 || n_buf_len < 0)
        return -1;
    long n_need = getLStepOutputBound(feEPD, n_buf_len);
    if (n_need < 0)
        return -1;
    if (v_epd_out.size() < static_cast<size_t>(n_need))
        v_epd_out.resize(std::max(static_cast<size_t>(n_need), 2 * v_epd_out.size()));
    int n_out = 0;
    int n_status = stepFrameLFrontEnd(feEPD, n_buf_len, buf, &n_out, v_epd_out.data());
    n_epd_status = std::max(n_status, 0);

    if (b_show_epdret) {
        printf(" (epdret: %d) ", n_status);
        static const struct {
            int bit;
            const char* name;
        } kBits[] = {{onset, " [onset] "},     {detecting, " [detecting] "}, {offset, " [offset] "},
                     {detected, " [detected] "}, {reset, " [reset] "},        {restart, " [restart] "},
                     {timeout, " [timeout] "}};
        for (const auto& b : kBits)
            if (n_status > 0 && (n_status & b.bit))
                printf("%s", b.name);
    }
    return mapEPDStatus(n_status);
}

int CVorel::mapEPDStatus(int n_status)
{
    // -1 is the front end's failure, not a set of bits.
    if (n_status <= 0)
        return -1;
    int n_code = -1;
    if (n_status & onset)
        n_code = 1;
    if (n_status & (detecting | offset))
        n_code = 2;
    if (n_status & detected)
        n_code = 3;
    return n_code;
}

bool CVorel::getEPDSpeech(int* p_first, int* p_last)
{
    *p_first = *p_last = 0;
    if (feEPD)
        getLSpeechIntervalExt(feEPD, p_first, p_last, 0);
    return *p_first > 0;
}

int CVorel::getEPDFrameLength()
{
    int n_shift = -1;
    if (!feEPD || getIntValueLFrontEnd(feEPD, "FRONTEND_LENFRAME", &n_shift) != 0)
        return -1;
    return n_shift;
}

int CVorel::getEPDTrailingSilence()
{
    char s_frames[32] = "";
    if (!feEPD || getOptionLFrontEnd(feEPD, "EPD_LEN_TRAILINGSILENCE", s_frames, sizeof(s_frames)) != 0)
        return -1;
    return atoi(s_frames);
}

void CVorel::resetFrontEndEPD()
{
    if (feEPD)
        resetLFrontEnd(feEPD);
}

std::string CVorel::getSTT(short* buf, int n_buf_len)
{
    return recognise(buf, n_buf_len, "getSTT");
}

std::string CVorel::getSTT_yn(short* buf, int n_buf_len)
{
    return recognise(buf, n_buf_len, "getSTT_yn");
}

std::string CVorel::recognise(short* buf, int n_buf_len, const char* s_name)
{
    std::string s_result;
    b_recognition_failed = false;
    if (!buf || n_buf_len < 1)
        return s_result;
    int n_shift = 0;
    if (!pVorel || !feDNN || !m_psil || mfcc_size < 1 ||
        getIntValueLFrontEnd(feDNN, "FRONTEND_LENFRAME", &n_shift) != 0) {
        jovprintf(ERROR, "CVorel::%s() - no recogniser ..", s_name);
        b_recognition_failed = true;
        return s_result;
    }
    resetSVorel(pVorel);
    resetLFrontEnd(feEPD);
    resetLFrontEnd(feDNN);

    // Room for every frame the feature front end can give (one per frame shift, one more for
    // the carried samples, and those a restart of its detector analyses again), then for the
    // silence tail of the last mini-batch.
    size_t n_frames_room = static_cast<size_t>(n_buf_len) / n_shift + 1 + kRestartFrames + miniBatch;
    float* feat = static_cast<float*>(calloc(n_frames_room * mfcc_size, sizeof(float)));
    if (!feat) {
        jovprintf(ERROR, "CVorel::%s() - cannot allocate the features of %d samples, nothing recognised ..", s_name,
                  n_buf_len);
        b_recognition_failed = true;
    }
    int olen_dnn = 0;
    int n_flushed = 0;
    // The end of input releases the frames the stages still hold: the last stacked frames.
    if (feat && (stepFrameLFrontEnd(feDNN, n_buf_len, buf, &olen_dnn, feat) < 0 ||
                 stepFrameLFrontEnd(feDNN, 0, nullptr, &n_flushed, feat + olen_dnn) < 0)) {
        jovprintf(ERROR, "CVorel::%s() - stepFrameLFrontEnd - fail ..", s_name);
        b_recognition_failed = true;
        olen_dnn = n_flushed = 0;
    }
    olen_dnn += n_flushed;

    if (feat && olen_dnn > 0) {
        int nf = olen_dnn / mfcc_size;
        // Whatever the decoder reads of the last mini-batch past the utterance is silence, so
        // frame nf + k is silence frame k, as the trailing frames below assume.
        int n_tail = std::min((miniBatch - nf % miniBatch) % miniBatch, n_sil_frames);
        memcpy(feat + static_cast<size_t>(nf) * mfcc_size, m_psil,
               static_cast<size_t>(n_tail) * mfcc_size * sizeof(float));
        jovprintf(DEBUG, "CVorel::%s() - buflen: %d, nf: %d, featdim: %d, mfccsize: %d \n", s_name, n_buf_len, nf,
                  featdim_dnn, mfcc_size);
        for (int k = 0; k < nf; ++k)
            stepSARecFrameExt(pVorel, k, featdim_dnn, feat + static_cast<size_t>(k) * mfcc_size);
        for (int k = 0; k < kTrailingSilenceFrames; ++k)
            stepSARecFrameExt(pVorel, nf + k, featdim_dnn, m_psil + static_cast<size_t>(k) * mfcc_size);
        nf += kTrailingSilenceFrames;

        char lvouts1[kResultSize];
        char lvouts2[kResultSize];
        memset(lvouts1, 0, sizeof(lvouts1));
        memset(lvouts2, 0, sizeof(lvouts2));
        char* resultP = getWBAdjustedResultSVorel(pVorel, nf, 1, 2);
        if (resultP && resultP[0]) {
            jovprintf(DEBUG, "CVorel::%s() - buflen: %d, [%s]", s_name, n_buf_len, FN::toUTF8(resultP).c_str());
            if (SPLPostProc(resultP, lvouts1, kResultSize) > 0) {
                RemoveSpecialChar(lvouts1, lvouts2);
                s_result = lvouts2;
            } else {
                jovprintf(ERROR, "CVorel::%s() - SPLPostProc - fail ..", s_name);
                b_recognition_failed = true;
            }
        }
    }
    free(feat);
    reallocSVorel(pVorel);
    resetSVorel(pVorel);
    return s_result;
}

// A CP949 lead byte (0x81-0xFE) followed by a trail byte is one two-byte character; its
// trail byte may be the letter s and must stay with it.
static bool isCP949Pair(const char* p)
{
    unsigned char lead = static_cast<unsigned char>(p[0]);
    unsigned char trail = static_cast<unsigned char>(p[1]);
    bool b_trail =
        (trail >= 0x41 && trail <= 0x5A) || (trail >= 0x61 && trail <= 0x7A) || (trail >= 0x81 && trail <= 0xFE);
    return lead >= 0x81 && lead <= 0xFE && b_trail;
}

void CVorel::RemoveSpecialChar(char* pIn, char* pOut)
{
    for (; *pIn; ++pIn) {
        if (isCP949Pair(pIn)) {
            *pOut++ = *pIn++;
            *pOut++ = *pIn;
            continue;
        }
        switch (*pIn) {
        case '<': case '>': case 's': case '/': case '#': case '\n':
            break;
        default:
            *pOut++ = *pIn;
        }
    }
}

void CVorel::closeMaster()
{
    freeMaster("closeMaster", "(2/2)");
}

void CVorel::closeMaster_yn()
{
    freeMaster("closeMaster_yn", "(1/1)");
}

void CVorel::freeMaster(const char* s_method, const char* s_step)
{
    if (!pVorel)
        return;
    jovprintf(INFO, "CVorel::%s() - Close Master Vorel", s_method);
    noteReadings(pVorel, nullptr);
    freeMasterVorelDNN(pVorel);
    pVorel = nullptr;
    jovprintf(INFO, "CVorel::%s() - %s freeMasterVorelDNN", s_method, s_step);
}

void CVorel::closeChild()
{
    if (pVorel) {
        jovprintf(INFO, "CVorel::closeChild() - Close Child Vorel");
        freeChildVorelDNN(pVorel);
        pVorel = nullptr;
        jovprintf(INFO, "CVorel::closeChild() - (1/1) freeChildVorelDNN");
    }
    const struct {
        LFrontEnd** fe;
        const char* kind;
    } kEnds[] = {{&feEPD, "EPD"}, {&feDNN, "DNN"}};
    for (const auto& e : kEnds) {
        if (!*e.fe)
            continue;
        jovprintf(INFO, "CVorel::closeChild() - Close FrontEnd.%s", e.kind);
        resetLFrontEnd(*e.fe);
        jovprintf(INFO, "CVorel::closeChild() - (1/2) resetLFrontEnd.%s", e.kind);
        closeLFrontEnd(*e.fe);
        *e.fe = nullptr;
        jovprintf(INFO, "CVorel::closeChild() - (2/2) closeLFrontEnd.%s", e.kind);
    }
}
