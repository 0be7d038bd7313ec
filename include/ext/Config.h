// Generic parser of a settings file: NAME = VALUE definitions in nested groups opened by
// "(" and closed by ")", with %NAME% symbols expanded; values are kept as text.
#pragma once

#include <list>
#include <map>
#include <set>
#include <string>
#include <vector>

enum LogLevel { LOG_QUIET = 0, LOG_ERROR = 1, LOG_INFO = 2, LOG_DEBUG = 3 };
extern int logLevel;

class Config {
public:
    Config(std::string configFile, char** envp);
    Config(std::string name, std::string parentDebugInfo);
    ~Config();
    Config(const Config&) = delete;
    Config& operator=(const Config&) = delete;

    std::string pString(std::string name);
    bool pBool(std::string name);
    int pInt(std::string name);
    double pDouble(std::string name);
    Config* group(std::string name);
    std::map<std::string, Config*>& getGroups();
    std::map<std::string, std::string>& getSymbols();
    // What the file holds that is read but likely not meant: a name or group defined twice in
    // one group (the later counts), a flag that is neither a yes nor a no (read as no); this
    // object's and its groups', one text each.
    std::vector<std::string> getWarnings() const;
    // The definitions of this group that nothing has asked for.
    std::vector<std::string> unreadNames() const;
    // The outermost group the file left open, as its messages name it; empty when every group
    // was closed.
    const std::string& unclosedGroup() const { return unclosed; }
    // The line that opened this group, or the number of lines of the file for the file itself.
    int openedOnLine() const { return n_line; }
    // Whether a definition of the group (its name, "" for the file's top level) is a secret, which
    // the settings are printed and warned of without: the database password and the module key.
    static bool isSecret(const std::string& group, const std::string& name);

protected:
    std::map<std::string, std::string> symbols;
    std::map<std::string, std::string> envSymbols;
    std::map<std::string, Config*> groups;
    std::list<Config*> groupStack;
    std::string debugInfo;
    std::vector<std::string> warnings;

private:
    void parseLine(const std::string& line);
    // "file line N: ", to begin a warning about the line being parsed.
    std::string lineText() const;
    // What a WARN line says of the double quotes a definition's value keeps; "" for none.
    std::string quoteWarning(const std::string& line, const std::string& name, const std::string& value) const;
    // A definition's text of the innermost open group as a warning shows it: a secret's masked but
    // for the quotes, blanks and ")" at its ends, which the warning is about.
    std::string shown(const std::string& name, const std::string& text) const;
    void add(std::string name, std::string value);
    void split(std::string in, std::string& left, std::string& right, char c);
    void trim(std::string& s);
    void symbolExpand(std::string& s);
    void envSymbolExpand(std::string& s);
    void symbolExpand(std::map<std::string, std::string>& symbols, std::string& s);

    std::set<std::string> readNames;
    // Names of lines that held no "=", already named in a warning of their line.
    std::set<std::string> namesWarned;
    std::string unclosed;
    int n_line = 0;
};
