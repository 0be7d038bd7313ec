// Reading of HTK SLF lattice lines into a worker's node and link tables.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lat2cn.h"

namespace {

// The text after "key" in the first field that starts with it, or null.
const char* field(const std::vector<std::string>& fields, const char* key)
{
    size_t n = strlen(key);
    for (const std::string& f : fields)
        if (f.compare(0, n, key) == 0) return f.c_str() + n;
    return nullptr;
}

int intField(const std::vector<std::string>& fields, const char* key)
{
    const char* value = field(fields, key);
    return value ? atoi(value) : 0;
}

// A time with a decimal point is in seconds; it is kept in hundredths, truncated.
// A time beyond the range of an int (or not a number) is kept as 0.
int parseTime(const char* value)
{
    if (!value) return 0;
    if (!strchr(value, '.')) return atoi(value);
    double milliseconds = atof(value) * 1000;
    if (!(milliseconds > INT_MIN && milliseconds < INT_MAX)) return 0;
    return (int)milliseconds / 10;
}

int stopReading(const char* reason)
{
    fprintf(stderr, "Clat2cn::_do_slf_line2() - %s\n", reason);
    return 0;
}

}  // namespace

void Clat2cn::string_processing(char* line, int flag)
{
    if (flag != 1) {
        printf("Flag error\n");
        fflush(stdout);
        exit(1);
    }
    if (latticeReading) latticeReading = _do_slf_line2(line) != 0;
}

void Clat2cn::clear_lattice()
{
    nodes.clear();
    links.clear();
    linkIndex.clear();
    declaredNodes = declaredLinks = 0;
}

int Clat2cn::_do_slf_line2(char* line)
{
    bool isNodes = strncmp(line, "N=", 2) == 0;
    bool isNode = strncmp(line, "I=", 2) == 0;
    bool isLink = strncmp(line, "J=", 2) == 0;
    if (!isNodes && !isNode && !isLink) return 1;
    std::vector<std::string> fields;
    tokenize(line, fields, " \t\r\n");

    if (isNodes) {
        int nodeCount = intField(fields, "N=");
        int linkCount = intField(fields, "L=");
        if (nodeCount == 1 || linkCount == 0) return 0;
        if (nodeCount < 1 || linkCount < 0) return stopReading("negative node or link count");
        clear_lattice();
        // Records are added as the lines arrive, so a count in the header cannot
        // make the worker allocate more than the lattice really holds.
        declaredNodes = nodeCount + 1;
        declaredLinks = linkCount + 1;
        return 1;
    }

    if (isNode) {
        if ((int)nodes.size() >= declaredNodes) return stopReading("more nodes than declared");
        LT_NODE node;
        node.id = intField(fields, "I=");
        node.time = parseTime(field(fields, "t="));
        const char* word = field(fields, "W=");
        node.word = word ? word + (*word == '#') : "";
        nodes.push_back(node);
        return 1;
    }

    if ((int)links.size() >= declaredLinks) return stopReading("more links than declared");
    if (intField(fields, "J=") == 0)
        for (size_t i = 0; i < nodes.size(); ++i) nodes[i].index = (int)i;
    LT_LINK link;
    link.startId = intField(fields, "S=");
    link.endId = intField(fields, "E=");
    LT_NODE* start = nullptr;
    LT_NODE* end = nullptr;
    for (LT_NODE& node : nodes) {
        if (!start && node.id == link.startId) start = &node;
        if (!end && node.id == link.endId) end = &node;
    }
    if (!start || !end) return stopReading("link to an unknown node");
    link.startIndex = start->index;
    link.endIndex = end->index;
    const char* acoustic = field(fields, "a=");
    const char* language = field(fields, "l=");
    float score = (acoustic ? (float)atof(acoustic) : 0.0f) +
                  (float)lmScale * (language ? (float)atof(language) : 0.0f);
    link.score = score * linkWeightScale;
    linkIndex[{link.startIndex, link.endIndex}] = (int)links.size();
    end->predecessors.push_back(link.startIndex);
    if (link.startIndex != 0) {
        if (start->successor != -1) {
            fprintf(stderr, " next node error \n%d : %d\n", start->successor, link.endIndex);
            exit(1);
        }
        start->successor = link.endIndex;
    }
    links.push_back(link);
    return 1;
}
