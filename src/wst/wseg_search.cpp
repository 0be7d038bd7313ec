#include <algorithm>
#include <set>

#include "wseg.h"

namespace {

bool hasHighByte(const std::string& unit)
{
    for (unsigned char c : unit)
        if (isHighByte(c)) return true;
    return false;
}

}  // namespace

void CWSeg_win::queue_input(std::queue<q_node>& q, q_node& node, int end, std::string& prefix, std::string& span,
                            bool flag, bool add_space)
{
    node.pos = end + 1;
    node.text = prefix;
    if (add_space && !prefix.empty()) node.text += ' ';
    node.text += span;
    node.len = (uint32_t)span.size();
    node.flag = flag;
    q.push(node);
}

std::string CWSeg_win::generate_segmented_cn(std::vector<std::string>& units, std::string history,
                                             std::vector<candidate>& candidates)
{
    const int n = (int)units.size();
    std::queue<q_node> q;
    q.push(q_node());
    std::set<std::string> completed;
    int completions = 0;
    // Dictionaries in which every piece is a word can make the breadth-first queue
    // grow without completing; past this many nodes nothing further is expanded.
    size_t pushed = 1;
    q_node next;
    while (!q.empty()) {
        q_node node = std::move(q.front());
        q.pop();
        if ((int)node.pos == n) {
            completed.insert(node.text);
            completions += 2;
            if (completions > kMaxCompletionCount) break;
            continue;
        }
        if (pushed >= kMaxQueuedNodes) continue;
        std::string& unit = units[node.pos];
        if (!hasHighByte(unit)) {
            queue_input(q, next, node.pos, node.text, unit, true, true);
            ++pushed;
            continue;
        }
        bool any = false;
        std::string span;
        for (int j = node.pos; j < n; ++j) {
            span += units[j];
            if (lm_ptr->word_trie.contains(span.c_str()) || user_dic_set.count(span)) {
                queue_input(q, next, j, node.text, span, false, true);
                ++pushed;
                any = true;
            }
        }
        if (!any && !no_unit_fallback && (int)node.pos + 1 < n) {
            queue_input(q, next, node.pos, node.text, unit, false, node.flag);
            ++pushed;
        }
    }
    if (completed.empty()) completed.insert(getvs(0, n - 1, units));

    for (const std::string& text : completed) {
        double score = eval_type == 100 ? lm_ptr->compute_lm_score(text.c_str(), LMSCORE_SUM)
                                        : lm_ptr->compute_lm_score((history + text).c_str(), LMSCORE_SUM);
        candidates.emplace_back((float)score, text);
    }
    // Unknown words tie at the defaults' 0.0; a stable sort leaves tied spacings in
    // the byte order in which they were scored, whatever the library's sort does.
    std::stable_sort(candidates.begin(), candidates.end(), Sort_Class());
    return candidates.front().second;
}

void CWSeg_win::rerank_with_tagger(std::vector<candidate>& candidates, const std::string& context, bool last)
{
    size_t reranked = std::min<size_t>(3, candidates.size());
    for (size_t k = 0; k < reranked; ++k) {
        std::string input = context + candidates[k].second;
        if (!last) input += " </s>";
        double tagScore = tagger_ptr->tagging_scored(input).second;
        candidates[k].first = (float)(candidates[k].first + 0.15 * tagScore);
    }
    std::stable_sort(candidates.begin(), candidates.end(), Sort_Class());
}

void CWSeg_win::do_word_segment_4_sent(char*, std::vector<std::string>& eojeols)
{
    const size_t m = eojeols.size();
    std::string output, context;
    std::vector<std::string> units;
    std::vector<candidate> candidates;
    for (size_t i = 0; i < m; ++i) {
        units.clear();
        candidates.clear();
        if (i == 0) units.push_back("<s> ");
        tokenize_cn(eojeols[i].c_str(), units);
        if (i == m - 1) units.push_back(" </s>");
        if ((int)units.size() > max_units_per_eojeol) {
            fprintf(log_fp, "LONGWORD: %s\n\n\n", eojeols[i].c_str());
            eojeols.clear();
            return;
        }
        generate_segmented_cn(units, std::string(), candidates);
        rerank_with_tagger(candidates, context, i == m - 1);
        std::string best = candidates.front().second + " ";
        output += best;
        context = i == 0 ? best : "<s> " + best;
    }
    eojeols.clear();
    if (output.empty()) return;

    std::vector<std::string> tags;
    tagger_ptr->tagging(output, tags);
    if (tags.empty()) {
        fprintf(log_fp, "TAGGING FAIL: %s\n", output.c_str());
        return;
    }
    std::string spaced = pp.wst_post_process(output.c_str(), tags);
    spaced = pp.wst_post_process_user_dic(spaced);
    fprintf(out_fp, "%s ", spaced.c_str());
    ++sent_count;
}
