// Settings-file parser. Its grammar is deliberately loose (see parseLine); a missing file
// or a missing property ends the process, since the server cannot run without them.
#include "ext/Config.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <iterator>

int logLevel = LOG_INFO;

namespace {

// Values are stored expanded, so a chain settles in a pass or two; more passes than this
// mean a symbol keeps re-introducing itself.
const int kMaxExpansionPasses = 64;
// A value is a path or a short word; a symbol that doubles from line to line would take
// gigabytes long before it ends.
const size_t kMaxExpandedBytes = 65536;

void fatalMissing(const std::string& what, const std::string& name, const std::string& debugInfo)
{
    if (logLevel >= LOG_ERROR)
        std::cout << "access of missing " << what << " '" << name << "' (" << debugInfo << ")" << std::endl;
    exit(4);
}

// The line without its end, LF or CRLF: a value is the same whichever editor saved the file, and
// so is the verdict on a last line that has no line feed.
std::string withoutLineEnd(std::string line)
{
    if (!line.empty() && line.back() == '\n')
        line.pop_back();
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

[[noreturn]] void fatalExpansion(const std::string& what, const std::string& value, const std::string& debugInfo)
{
    std::cout << "symbol expansion " << what << " '" << value.substr(0, 80) << "' (" << debugInfo << ")"
              << std::endl;
    exit(4);
}

}  // namespace

Config::Config(std::string name, std::string parentDebugInfo)
    : debugInfo(parentDebugInfo + ", " + name)
{
}

Config::Config(std::string configFile, char** envp)
{
    for (; envp && *envp; ++envp) {
        std::string entry = *envp;
        size_t eq = entry.find('=');
        if (eq == std::string::npos)
            continue;
        std::string name = entry.substr(0, eq);
        std::string value = entry.substr(eq + 1);
        envSymbols[name] = value;
        if (logLevel >= LOG_DEBUG)
            std::cout << "environment symbol: '" << name << "' = '" << value << "'" << std::endl;
    }

    debugInfo = configFile;
    groupStack.push_front(this);

    FILE* in = fopen(configFile.c_str(), "r");
    if (!in) {
        std::cerr << "cannot open input file '" << configFile << "'" << std::endl;
        exit(2);
    }
    // Whole lines, however long: a piece of a long password taken as a line of its own could end
    // its group or define a stray key.
    char* buf = nullptr;
    size_t room = 0;
    for (ssize_t length; (length = getline(&buf, &room, in)) >= 0;) {
        ++n_line;
        parseLine(withoutLineEnd(std::string(buf, static_cast<size_t>(length))));
    }
    // A folder opens, and then reads as an error: the server would run on the lines read so far.
    int error = ferror(in) ? errno : 0;
    free(buf);
    fclose(in);
    if (error) {
        std::cerr << "cannot read input file '" << configFile << "': " << strerror(error) << std::endl;
        exit(2);
    }
    if (groupStack.size() > 1)
        unclosed = (*std::next(groupStack.rbegin()))->debugInfo;
    groupStack.clear();
}

Config::~Config()
{
    for (auto& entry : groups)
        delete entry.second;
}

// One line, without its end. A line whose first non-blank character is "#" is a comment; a line
// with ")" and no "=" closes the innermost group; a line of 2 bytes or more is a definition
// NAME = VALUE where the one character before "=" is not part of the name. A ")" of a definition
// is part of it: a password may hold one, and the group must not end there unsaid. What is likely
// not meant is named with its line: a value ending in " )" or with a double quote at one end only,
// and a line that is no comment, definition or group's end.
void Config::parseLine(const std::string& line)
{
    size_t first = line.find_first_not_of(" \t\r\n");
    if (first == std::string::npos || line[first] == '#')
        return;
    std::string text = line;
    trim(text);
    bool closes = line.find(')') != std::string::npos && line.find('=') == std::string::npos;
    if (closes && text != ")")
        warnings.push_back(lineText() + "'" + text + "' ends the group " + groupStack.front()->debugInfo +
                           ": a group ends with a line of ')' alone, a comment begins with '#'");
    else if (!closes && line.find('=') == std::string::npos)
        warnings.push_back(lineText() + "'" + text + "' is neither a comment, a definition nor a group's end" +
                           (line.size() >= 2 ? ", read as the name '" + text + "' with no value" : ", ignored"));
    if (!closes && line.size() >= 2) {
        std::string name, value;
        split(line, name, value, '=');
        std::string quotes = quoteWarning(line, name, value);
        if (!quotes.empty())
            warnings.push_back(lineText() + quotes);
        Config* inner = groupStack.front();
        if (line.find('=') == std::string::npos)
            inner->namesWarned.insert(name);
        if (inner->symbols.count(name) || (inner->groups.count(name) && inner->groups[name]))
            warnings.push_back("'" + name + "' defined twice, the later " +
                               (value == "(" ? std::string("group") : "value '" + shown(name, value) + "'") + " counts (" +
                               inner->debugInfo + ")");
        if (value == "(") {
            Config* opened = new Config(name, debugInfo);
            opened->n_line = n_line;
            delete inner->groups[name];
            inner->groups[name] = opened;
            groupStack.push_front(opened);
            if (logLevel >= LOG_DEBUG)
                std::cout << "   config: new group '" << name << "'" << std::endl;
        } else {
            if (value.size() >= 2 && value.compare(value.size() - 2, 2, " )") == 0)
                warnings.push_back(lineText() + "the value of '" + name + "' ends in ' )', which is part of it: '" +
                                   shown(name, value) + "' (a group ends with a line of ')' alone)");
            symbolExpand(value);
            envSymbolExpand(value);
            if (logLevel >= LOG_DEBUG)
                std::cout << "   config: name = '" << name << "', value = '" << value << "'" << std::endl;
            inner->add(name, value);
        }
    }
    if (closes) {
        // The file's top level stays open whatever the file says.
        if (groupStack.size() > 1)
            groupStack.pop_front();
        if (logLevel >= LOG_DEBUG)
            std::cout << "   end of group" << std::endl;
    }
}

// A double quote the value keeps, as the line holds it: one at one end of the text after "=", or
// one left at an end once the pair around the whole text is dropped ("""" is the value '"').
std::string Config::quoteWarning(const std::string& line, const std::string& name, const std::string& value) const
{
    size_t eq = line.find('=');
    if (eq == std::string::npos)
        return "";
    std::string written = line.substr(eq + 1);
    size_t first = written.find_first_not_of(" \t\r\n"), last = written.find_last_not_of(" \t\r\n");
    written = first == std::string::npos ? "" : written.substr(first, last - first + 1);
    bool b_front = !written.empty() && written.front() == '"';
    bool b_back = written.size() >= 2 && written.back() == '"';
    if (b_front != b_back)
        return "the value of '" + name + "' has a double quote at one end only, which is part of it: '" +
               shown(name, value) + "' (quotes around a whole value are dropped)";
    if (b_front && !value.empty() && (value.front() == '"' || value.back() == '"'))
        return "the value of '" + name + "' is '" + shown(name, value) + "': of '" + shown(name, written) +
               "' only the pair of double quotes around it is dropped, the rest is part of it";
    return "";
}

bool Config::isSecret(const std::string& group, const std::string& name)
{
    std::string key = group + "." + name;
    return key.find(".PW") != std::string::npos || key == "MODULE.KEY";
}

std::string Config::shown(const std::string& name, const std::string& text) const
{
    const std::string& inner = groupStack.front()->debugInfo;
    size_t comma = inner.rfind(", ");
    if (!isSecret(groupStack.size() > 1 && comma != std::string::npos ? inner.substr(comma + 2) : "", name))
        return text;
    size_t first = text.find_first_not_of('"'), last = text.find_last_not_of("\" )");
    if (first == std::string::npos || last == std::string::npos || last < first)
        return text;
    return text.substr(0, first) + "***" + text.substr(last + 1);
}

std::string Config::lineText() const
{
    return debugInfo + " line " + std::to_string(n_line) + ": ";
}

void Config::add(std::string name, std::string value)
{
    symbols[name] = value;
}

void Config::split(std::string in, std::string& left, std::string& right, char c)
{
    size_t pos = in.find(c);
    if (pos == std::string::npos) {
        left = in;
        trim(left);
        right = "";
        return;
    }
    left = pos >= 2 ? in.substr(0, pos - 1) : "";
    trim(left);
    right = in.substr(pos + 1);
    trim(right);
}

// Blanks and tabs around the text go, all of them: a value of blanks is empty. Then one pair of
// double quotes around the whole text ("" is empty); a quote at one end only stays, since a
// password may end in one.
void Config::trim(std::string& s)
{
    size_t first = s.find_first_not_of(" \t\r\n"), last = s.find_last_not_of(" \t\r\n");
    s = first == std::string::npos ? "" : s.substr(first, last - first + 1);
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"')
        s = s.substr(1, s.size() - 2);
}

// Outer groups first: a name defined at the top level and in a group expands to the
// top-level value.
void Config::symbolExpand(std::string& s)
{
    for (auto it = groupStack.rbegin(); it != groupStack.rend(); ++it)
        symbolExpand((*it)->symbols, s);
}

void Config::envSymbolExpand(std::string& s)
{
    symbolExpand(envSymbols, s);
}

void Config::symbolExpand(std::map<std::string, std::string>& symbols, std::string& s)
{
    for (int pass = 0;; ++pass) {
        if (pass == kMaxExpansionPasses)
            fatalExpansion("does not end in", s, debugInfo);
        bool replaced = false;
        for (auto& entry : symbols) {
            std::string symbol = "%" + entry.first + "%";
            size_t pos = s.find(symbol);
            if (pos == std::string::npos)
                continue;
            if (s.size() - symbol.size() + entry.second.size() > kMaxExpandedBytes)
                fatalExpansion("grows past " + std::to_string(kMaxExpandedBytes) + " bytes in", s, debugInfo);
            s.replace(pos, symbol.size(), entry.second);
            replaced = true;
        }
        if (!replaced)
            return;
    }
}

std::string Config::pString(std::string name)
{
    auto it = symbols.find(name);
    if (it == symbols.end())
        fatalMissing("property", name, debugInfo);
    readNames.insert(name);
    return it->second;
}

bool Config::pBool(std::string name)
{
    static const std::set<std::string> yes = {"yes", "Yes", "YES", "true", "True", "TRUE"};
    static const std::set<std::string> no = {"no", "No", "NO", "false", "False", "FALSE"};
    std::string value = pString(name);
    if (!yes.count(value) && !no.count(value))
        warnings.push_back("'" + name + " = " + value + "' is neither a yes nor a no, read as no (" + debugInfo + ")");
    return yes.count(value) > 0;
}

int Config::pInt(std::string name)
{
    return atoi(pString(name).c_str());
}

double Config::pDouble(std::string name)
{
    return atof(pString(name).c_str());
}

Config* Config::group(std::string name)
{
    return groups[name];
}

std::map<std::string, Config*>& Config::getGroups()
{
    return groups;
}

std::map<std::string, std::string>& Config::getSymbols()
{
    return symbols;
}

std::vector<std::string> Config::getWarnings() const
{
    std::vector<std::string> all = warnings;
    for (const auto& entry : groups) {
        if (!entry.second)
            continue;
        std::vector<std::string> inner = entry.second->getWarnings();
        all.insert(all.end(), inner.begin(), inner.end());
    }
    return all;
}

std::vector<std::string> Config::unreadNames() const
{
    std::vector<std::string> names;
    for (const auto& entry : symbols)
        if (!readNames.count(entry.first) && !namesWarned.count(entry.first))
            names.push_back(entry.first);
    return names;
}
