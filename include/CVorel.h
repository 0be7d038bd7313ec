// One recogniser of the server: a master that loads a model directory into the decoder, or
// a call's child with its own decoder child, two front ends and silence table.
#pragma once

#include "Vorel.h"
#include "frontend_api.h"

#include <memory>
#include <string>
#include <vector>

class CConfiguration;

// What a master reads when its model loads besides the decoder's files, and its children take
// instead of reading the files again: a file removed, changed or cut short while the model serves
// changes no call.
struct ModelReadings {
    // The model directory they were read from.
    std::string s_root;
    // The end-point and feature front ends' option files as read.
    std::string s_epd_options;
    std::string s_dnn_options;
    // The working folder's silence table, its frames repeated as recognition reads them, and how
    // many of its frames hold them (the rest is room for a mini-batch that opens near the end).
    std::vector<float> v_silence;
    int n_silence_frames = 0;
};

class CVorel {
public:
    explicit CVorel(CConfiguration* in_conf);
    virtual ~CVorel();
    CVorel(const CVorel&) = delete;
    CVorel& operator=(const CVorel&) = delete;

    int setConfig();
    int setConfig_yn();
    // Whether the model directory exists.
    bool hasModelFolder() const;
    // What keeps the first file that a master reads (or of those, the post-processor's) from being
    // read to its end, as a refusal says it: "lacks stt_images_dnn/user_dic.txt", or "does not
    // fit: stt_images_dnn/user_dic.txt: cannot read the file: Is a directory" for a folder in its
    // place (or an I/O error); empty when every one can be read.
    std::string firstUnreadableModelFile(bool b_postproc_only) const;
    // For a child: its two front ends, set up from the option files as its master read them, and
    // the master's silence table.
    int setFrontEnd();
    int createMaster();
    int createPostProc();
    int createChild(Vorel* pMaster);
    int getMaster();
    int getMaster_yn();
    int getChild(Vorel* pMaster);
    int getChild_yn(Vorel* pMaster);
    // 1 onset, 2 detecting or offset, 3 detected, -1 otherwise.
    int getEPD(short* buf, int n_buf_len, bool b_show_epdret);
    // The code getEPD answers for a front end's status bits.
    static int mapEPDStatus(int n_status);
    // The front end's status bits of the latest getEPD (0 before any).
    int getEPDStatus() const { return n_epd_status; }
    // The stretch of sound the end-point detector is in or has just ended: its first and last
    // frame, counted from 1 since the detector's reset, its margin before the sound included;
    // false outside one.
    bool getEPDSpeech(int* p_first, int* p_last);
    // Samples of one frame of the end-point front end, or -1 without one.
    int getEPDFrameLength();
    // Frames without speech that end an utterance for the end-point detector, or -1 without one.
    int getEPDTrailingSilence();
    void resetFrontEndEPD();
    // The recognised CP949 text of the whole utterance, empty when nothing was recognised.
    std::string getSTT(short* buf, int n_buf_len);
    std::string getSTT_yn(short* buf, int n_buf_len);
    // Whether the latest getSTT failed (after its ERROR line) rather than heard no word: an empty
    // text alone cannot tell a caller who said nothing from a recogniser that could not listen.
    bool recognitionFailed() const { return b_recognition_failed; }
    // Copies pIn without the bytes '<', '>', 's', '/', '#' and line feed outside two-byte
    // CP949 characters; writes no terminating zero, so pOut must come zeroed.
    static void RemoveSpecialChar(char* pIn, char* pOut);
    void closeMaster();
    void closeMaster_yn();
    void closeChild();

    static const int kPathSize = 255;
    static const int kResultSize = 4096;

    std::string s_root;
    // Why the master did not load, the first of its ERROR lines without the method; empty when
    // it loaded or was not tried.
    std::string s_load_fault;
    int n_version;
    int n_cnt;
    char sam[kPathSize];
    char sfsm[kPathSize];
    char sym[kPathSize];
    char adapt[kPathSize];
    char prior[kPathSize];
    char lda[kPathSize];
    char tagging[kPathSize];
    char chunking[kPathSize];
    char userDic[kPathSize];
    char confEPD[kPathSize];
    char confDNN[kPathSize];
    char sttVorel[kPathSize];
    int featdim_epd;
    int featdim_dnn;
    int mfcc_size;
    int miniBatch;
    int useGPU;
    int idGPU;
    float priorWeight;
    // A child's silence table: its master's, which the child reads and never writes.
    float* m_psil;
    // Frames of m_psil; recognition needs a full table.
    int n_sil_frames;
    Vorel* pVorel;
    LFrontEnd* feEPD;
    LFrontEnd* feDNN;
    CConfiguration* conf;
    // For a child: the master it was made from, which counts it and must outlive it.
    CVorel* p_parent;
    // A loaded master's readings, and a child's of its master (null otherwise).
    std::shared_ptr<const ModelReadings> p_readings;

private:
    int setModelPaths(const std::string& s_dir, int n_mini_batch);
    // The model's two front-end option files, read into p_read and checked as a call's front ends
    // will be set up from them, and their feature frames against the master's network: 1 when they
    // fit, else -1 after one ERROR line naming the file and what does not fit.
    int readFrontEndOptions(ModelReadings* p_read);
    // One option file whole into p_text: 1, or -1 after one ERROR line naming it and why.
    int readOptionFile(const char* s_path, const char* s_name, std::string* p_text);
    int checkSearchSettings();
    // The working folder's silence table, read into p_read when it holds enough whole frames of the
    // feature front end's: 1, else -1 after one ERROR line naming the table.
    int readSilenceTable(ModelReadings* p_read);
    // Writes one ERROR line on why the model does not load and keeps the first as s_load_fault.
    void refuseLoad(const char* s_format, ...) __attribute__((format(printf, 2, 3)));
    // One WARN line for each search setting of the loaded master outside the range in which the
    // trained models were measured to keep their accuracy; the model is served all the same.
    void warnUntriedSearchSettings();
    int refuseModelFile(const char* s_file, const char* s_fault);
    // The decoder reads a mini-batch of whole network inputs from the feature frames, so a frame
    // (mfcc_size floats) must be as wide as the input of pNetwork's DNN: 1 when it is, else -1
    // after one ERROR line naming both widths and both files.
    int checkFeatureWidth(Vorel* pNetwork, const char* s_method);
    LFrontEnd* openFrontEnd(int n_flags, const std::string& s_options, const char* s_name, const char* s_kind,
                            int* p_outdim);
    int loadMaster(int n_config, bool b_one_core);
    int loadChild(int n_config, Vorel* pMaster);
    void freeMaster(const char* s_method, const char* s_step);
    std::string recognise(short* buf, int n_buf_len, const char* s_name);
    void setPath(char* dst, const char* s_relative);
    // Feature output of the end-point front end per datagram, kept between datagrams.
    std::vector<float> v_epd_out;
    int n_epd_status = 0;
    bool b_recognition_failed = false;
};
