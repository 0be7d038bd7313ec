#include <cstdlib>

#include "wseg.h"

void CWSeg_win::fsp_do_evaluation(char* line) { write_evaluation(line, false); }

void CWSeg_win::fsp_do_evaluation_res(char* line) { write_evaluation(line, true); }

void CWSeg_win::write_evaluation(char* line, bool rerank)
{
    std::vector<std::string> fields;
    tokenize(line, fields, "#");
    // An entry needs its number and its text.
    if (fields.size() < 2) return;
    int entry = atoi(fields[0].c_str());
    std::vector<std::string> words;
    tokenize(fields[1], words, " \r\n\t");

    std::string result, history;
    std::vector<std::string> units;
    std::vector<candidate> candidates;
    for (size_t i = 0; i < words.size(); ++i) {
        bool last = i + 1 == words.size();
        units.clear();
        candidates.clear();
        if (i == 0) units.push_back("<s>");
        tokenize_cn(words[i].c_str(), units);
        if (last) units.push_back("</s>");
        std::string best;
        if (!rerank) {
            best = generate_segmented_cn(units, history, candidates) + " ";
            if (eval_type == 101) history = best;
            else if (eval_type == 102) history += best;
        } else {
            generate_segmented_cn(units, std::string(), candidates);
            rerank_with_tagger(candidates, history, last);
            best = candidates.front().second + " ";
            history = i == 0 ? best : "<s> " + best;
        }
        result += best;
    }

    std::vector<std::string> tokens;
    tokenize(result, tokens, " ");
    printf("%d\r", sent_count);
    if (sent_count == 0) fprintf(out_fp, "#!MLF!#\n");
    fprintf(out_fp, "\"/%d.wst\"\n<s>\n", entry);
    for (const std::string& token : tokens) fprintf(out_fp, isDigitByte(token[0]) ? "_%s\n" : "%s\n", token.c_str());
    fprintf(out_fp, "<s>\n.\n");
    ++sent_count;
}
