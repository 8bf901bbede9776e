#include "shared/markdown/code_highlight.h"

#include <QStringList>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace talemo::markdown {
namespace {

using View = std::u16string_view;

// A set of words kept as views into its own storage, looked up without building strings.
class WordSet {
public:
    WordSet() = default;
    explicit WordSet(std::initializer_list<const char*> texts) {
        for (const char* text : texts) {
            std::u16string word;
            for (const char* c = text;; ++c) {
                if (*c == ' ' || *c == 0) {
                    if (!word.empty()) storage_.push_back(word);
                    word.clear();
                    if (*c == 0) break;
                } else {
                    word.push_back(char16_t(*c));
                }
            }
        }
        index();
    }
    // Copies point their views at their own storage.
    WordSet(const WordSet& other) : storage_(other.storage_) { index(); }
    WordSet& operator=(const WordSet& other) {
        if (this != &other) {
            storage_ = other.storage_;
            index();
        }
        return *this;
    }
    bool contains(View word) const { return set_.count(word) != 0; }

private:
    void index() {
        set_.clear();
        for (const auto& w : storage_) set_.insert(View(w));
    }
    std::vector<std::u16string> storage_;
    std::unordered_set<View> set_;
};

struct Grammar {
    WordSet keywords;
    WordSet literals;
    std::vector<std::u16string> lineComments;
    std::vector<std::pair<std::u16string, std::u16string>> blockComments;
    std::u16string quotes;
    std::u16string multilineQuotes;
    bool tripleQuotes = false;
    bool caseInsensitive = false;
    bool dollarVariables = false;
    bool atWords = false;
    bool hexColors = false;
    bool colonKeys = false;
    bool markupTags = false;
    bool charLiterals = false;
};

const WordSet& cKeywords() {
    static const WordSet set{
        "auto break case catch char class const continue default delete do double else enum extern final "
        "finally "
        "float for friend goto if implements import inline int interface long namespace new operator "
        "override "
        "package private protected public register return short signed",
        "sizeof static struct super switch template this throw throws try typedef typename union unsigned "
        "using "
        "virtual void volatile while bool byte var val fun when is in out object companion data sealed "
        "lateinit "
        "func go chan defer fallthrough map range select type let mut fn",
        "impl trait pub mod use crate self Self match loop move ref dyn async await where as extends "
        "instanceof "
        "abstract string decimal foreach lock readonly params internal event delegate yield echo function "
        "elseif "
        "array require include require_once include_once guard protocol",
        "extension init deinit inout"};
    return set;
}

const WordSet& cLiterals() {
    static const WordSet set{"true false null nil NULL nullptr TRUE FALSE undefined NaN Infinity"};
    return set;
}

struct Grammars {
    Grammar js, dart, python, cFamily, php, json, jsonc, sql, shell, powershell, markup, css, yaml, lua;
    std::unordered_map<std::u16string, const Grammar*> byAlias;

    Grammars() {
        js.keywords = WordSet{
            "break case catch class const continue debugger default delete do else export extends finally "
            "for "
            "function if import in instanceof let new return super switch this throw try typeof var void "
            "while "
            "with yield async await of static get set from as interface type enum",
            "implements private protected public readonly declare namespace abstract keyof satisfies"};
        js.literals = WordSet{"true false null undefined NaN Infinity"};
        js.lineComments = {u"//"};
        js.blockComments = {{u"/*", u"*/"}};
        js.quotes = u"\"'";
        js.multilineQuotes = u"`";

        dart.keywords = WordSet{
            "abstract as assert async await base break case catch class const continue covariant default "
            "deferred "
            "do dynamic else enum export extends extension external factory final finally for Function get "
            "hide if "
            "implements import in interface is late library mixin new on",
            "operator part required rethrow return sealed set show static super switch sync this throw try "
            "typedef "
            "var void when while with yield"};
        dart.literals = WordSet{"true false null"};
        dart.lineComments = {u"//"};
        dart.blockComments = {{u"/*", u"*/"}};
        dart.quotes = u"\"'";
        dart.tripleQuotes = true;

        python.keywords = WordSet{
            "and as assert async await break class continue def del elif else except finally for from global "
            "if "
            "import in is lambda nonlocal not or pass raise return try while with yield match case self"};
        python.literals = WordSet{"True False None"};
        python.lineComments = {u"#"};
        python.quotes = u"\"'";
        python.tripleQuotes = true;

        cFamily.keywords = cKeywords();
        cFamily.literals = cLiterals();
        cFamily.lineComments = {u"//"};
        cFamily.blockComments = {{u"/*", u"*/"}};
        cFamily.quotes = u"\"";
        cFamily.multilineQuotes = u"`";
        cFamily.tripleQuotes = true;
        cFamily.charLiterals = true;

        php.keywords = cKeywords();
        php.literals = cLiterals();
        php.lineComments = {u"//", u"#"};
        php.blockComments = {{u"/*", u"*/"}};
        php.quotes = u"\"'";
        php.multilineQuotes = u"`";
        php.dollarVariables = true;

        json.literals = WordSet{"true false null"};
        json.quotes = u"\"";
        json.colonKeys = true;

        jsonc = json;
        jsonc.lineComments = {u"//"};
        jsonc.blockComments = {{u"/*", u"*/"}};

        sql.keywords = WordSet{
            "select from where insert into values update set delete create table alter drop index view join "
            "inner "
            "left right outer full cross on as and or not is in exists between like ilike limit offset order "
            "by "
            "group having distinct union all case when then else end primary key",
            "foreign references default constraint unique check returning with begin commit rollback "
            "transaction "
            "grant revoke if declare cast coalesce count sum avg min max asc desc using conflict do nothing"};
        sql.literals = WordSet{"true false null"};
        sql.lineComments = {u"--"};
        sql.blockComments = {{u"/*", u"*/"}};
        sql.quotes = u"'";
        sql.caseInsensitive = true;

        shell.keywords = WordSet{
            "if then else elif fi for while until do done case esac in function return local export readonly "
            "declare unset shift break continue exit echo source alias set sudo cd"};
        shell.literals = WordSet{"true false"};
        shell.lineComments = {u"#"};
        shell.quotes = u"\"'";
        shell.dollarVariables = true;

        powershell.keywords = WordSet{
            "begin break catch class continue data define do dynamicparam else elseif end exit filter "
            "finally for "
            "foreach from function if in param process return switch throw trap try until using var while"};
        powershell.lineComments = {u"#"};
        powershell.blockComments = {{u"<#", u"#>"}};
        powershell.quotes = u"\"'";
        powershell.caseInsensitive = true;
        powershell.dollarVariables = true;

        markup.blockComments = {{u"<!--", u"-->"}};
        markup.quotes = u"\"'";
        markup.markupTags = true;

        css.literals = WordSet{"important inherit initial unset none auto"};
        css.lineComments = {u"//"};
        css.blockComments = {{u"/*", u"*/"}};
        css.quotes = u"\"'";
        css.atWords = true;
        css.hexColors = true;
        css.colonKeys = true;

        yaml.literals = WordSet{"true false null yes no on off True False Null"};
        yaml.lineComments = {u"#"};
        yaml.quotes = u"\"'";
        yaml.colonKeys = true;

        lua.keywords = WordSet{
            "and break do else elseif end for function goto if in local not or repeat return then until "
            "while"};
        lua.literals = WordSet{"nil true false"};
        lua.lineComments = {u"--"};
        lua.blockComments = {{u"--[[", u"]]"}};
        lua.quotes = u"\"'";

        const auto alias = [this](std::initializer_list<const char16_t*> tags, const Grammar* grammar) {
            for (const char16_t* tag : tags) byAlias.emplace(tag, grammar);
        };
        alias({u"js", u"javascript", u"jsx", u"mjs", u"cjs", u"ts", u"typescript", u"tsx"}, &js);
        alias({u"dart"}, &dart);
        alias({u"py", u"python", u"py3"}, &python);
        alias({u"c", u"h", u"cpp", u"c++", u"cc", u"hpp", u"cs", u"csharp", u"c#", u"java", u"kt", u"kotlin",
               u"go", u"golang", u"rs", u"rust", u"swift"},
              &cFamily);
        alias({u"php"}, &php);
        alias({u"json"}, &json);
        alias({u"jsonc"}, &jsonc);
        alias({u"sql", u"psql", u"pgsql", u"mysql", u"sqlite"}, &sql);
        alias({u"sh", u"bash", u"zsh", u"shell"}, &shell);
        alias({u"ps1", u"powershell", u"pwsh", u"ps"}, &powershell);
        alias({u"html", u"xml", u"svg", u"xhtml", u"vue"}, &markup);
        alias({u"css", u"scss", u"less", u"sass"}, &css);
        alias({u"yaml", u"yml"}, &yaml);
        alias({u"lua"}, &lua);
    }
};

const Grammars& grammars() {
    static const Grammars all;
    return all;
}

const Grammar* grammarFor(const std::optional<QString>& language) {
    if (!language) return nullptr;
    const QString tag = language->trimmed().toLower();
    const auto& table = grammars().byAlias;
    const auto found = table.find(std::u16string(reinterpret_cast<const char16_t*>(tag.utf16()), tag.size()));
    return found == table.end() ? nullptr : found->second;
}

inline bool isDigit(char16_t c) {
    return c >= '0' && c <= '9';
}
inline bool isAlpha(char16_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
inline bool isHex(char16_t c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
inline bool isWordChar(char16_t c) {
    return isAlpha(c) || isDigit(c) || c == '_' || c > 127;
}
inline bool isWordStart(char16_t c) {
    return isAlpha(c) || c == '_' || c > 127;
}
inline bool isAsciiWord(char16_t c) {
    return isAlpha(c) || isDigit(c) || c == '_';
}

class Scanner {
public:
    Scanner(View s, const Grammar& grammar) : s_(s), n_(int(s.size())), grammar_(grammar) {}

    std::vector<CodeToken> run();

private:
    bool startsWith(int p, const std::u16string& prefix) const {
        return s_.compare(std::size_t(p), prefix.size(), prefix) == 0 && p + int(prefix.size()) <= n_;
    }
    int find(int from, View what) const {
        const auto at = s_.find(what, std::size_t(from));
        return at == View::npos ? -1 : int(at);
    }
    int lineEnd(int from) const {
        const auto at = s_.find(u'\n', std::size_t(from));
        return at == View::npos ? n_ : int(at);
    }
    bool colonAhead(int i) const {
        while (i < n_ && (s_[i] == ' ' || s_[i] == '\t')) ++i;
        return i < n_ && s_[i] == ':';
    }
    void emit(CodeTokenKind kind, int start, int end) {
        if (end <= start) return;
        flushPlain(start);
        tokens_.push_back({kind, start, end - start});
        plainStart_ = end;
    }
    void flushPlain(int upTo) {
        if (upTo > plainStart_) tokens_.push_back({CodeTokenKind::plain, plainStart_, upTo - plainStart_});
        plainStart_ = upTo;
    }
    int numberEnd(int p) const;
    int charLiteralEnd(int p) const;

    View s_;
    const int n_;
    const Grammar& grammar_;
    std::vector<CodeToken> tokens_;
    int plainStart_ = 0;  // plain text runs from here to the scan position
};

int Scanner::numberEnd(int p) const {
    const auto at = [this](int i) -> char16_t { return i < n_ ? s_[i] : 0; };
    if (at(p) == '0' && (at(p + 1) == 'x' || at(p + 1) == 'X') && (isHex(at(p + 2)) || at(p + 2) == '_')) {
        int i = p + 2;
        while (isHex(at(i)) || at(i) == '_') ++i;
        return i;
    }
    if (at(p) == '0' && (at(p + 1) == 'b' || at(p + 1) == 'B') &&
        (at(p + 2) == '0' || at(p + 2) == '1' || at(p + 2) == '_')) {
        int i = p + 2;
        while (at(i) == '0' || at(i) == '1' || at(i) == '_') ++i;
        return i;
    }
    int i = p;
    if (isDigit(at(i))) {
        while (isDigit(at(i)) || at(i) == '_') ++i;
        if (at(i) == '.' && isDigit(at(i + 1))) {
            ++i;
            while (isDigit(at(i)) || at(i) == '_') ++i;
        }
    } else if (at(i) == '.' && isDigit(at(i + 1))) {
        ++i;
        while (isDigit(at(i)) || at(i) == '_') ++i;
    } else {
        return p;
    }
    if (at(i) == 'e' || at(i) == 'E') {
        int k = i + 1;
        if (at(k) == '+' || at(k) == '-') ++k;
        if (isDigit(at(k))) {
            while (isDigit(at(k))) ++k;
            i = k;
        }
    }
    while (isAlpha(at(i)) || at(i) == '%') ++i;
    return i;
}

int Scanner::charLiteralEnd(int p) const {
    // 'x' or '\' followed by one to nine characters (no apostrophe, no newline) and '.
    if (p + 2 >= n_) return -1;
    const char16_t c = s_[p + 1];
    if (c == '\\') {
        int k = p + 2;
        int count = 0;
        while (k < n_ && s_[k] != '\'' && s_[k] != '\n' && count < 10) {
            ++k;
            ++count;
        }
        if (k < n_ && s_[k] == '\'' && count >= 1 && count <= 9) return k + 1;
        return -1;
    }
    if (c == '\'' || c == '\n') return -1;
    return s_[p + 2] == '\'' ? p + 3 : -1;
}

std::vector<CodeToken> Scanner::run() {
    tokens_.reserve(std::size_t(n_ / 6 + 4));
    bool afterWord = false;
    int p = 0;
    while (p < n_) {
        const char16_t c = s_[p];
        // 1. Dollar variables.
        if (grammar_.dollarVariables && c == '$' && p + 1 < n_) {
            const char16_t d = s_[p + 1];
            int end = -1;
            if (d == '{') {
                const int close = find(p + 2, u"}");
                end = close >= 0 ? close + 1 : lineEnd(p);
            } else if (isWordChar(d)) {
                end = p + 1;
                while (end < n_ && isWordChar(s_[end])) ++end;
            } else if (d == '#' || d == '?' || d == '@' || d == '!' || d == '*') {
                end = p + 2;
            }
            if (end > p) {
                emit(CodeTokenKind::keyword, p, end);
                afterWord = true;
                p = end;
                continue;
            }
        }
        // 2. Block comments.
        bool taken = false;
        for (const auto& [open, close] : grammar_.blockComments) {
            if (c != open[0] || !startsWith(p, open)) continue;
            const int at = find(p + int(open.size()), close);
            const int end = at >= 0 ? at + int(close.size()) : n_;
            emit(CodeTokenKind::comment, p, end);
            afterWord = false;
            p = end;
            taken = true;
            break;
        }
        if (taken) continue;
        // 3. Line comments ("#" only where no word or value precedes).
        for (const auto& prefix : grammar_.lineComments) {
            if (c != prefix[0] || !startsWith(p, prefix)) continue;
            if (prefix == u"#" && afterWord) continue;
            const int end = lineEnd(p);
            emit(CodeTokenKind::comment, p, end);
            afterWord = false;
            p = end;
            taken = true;
            break;
        }
        if (taken) continue;
        // 4. Triple-quoted strings.
        if (grammar_.tripleQuotes && (c == '"' || c == '\'') && p + 2 < n_ && s_[p + 1] == c &&
            s_[p + 2] == c) {
            const char16_t three[] = {c, c, c};
            const int at = find(p + 3, View(three, 3));
            const int end = at >= 0 ? at + 3 : n_;
            emit(CodeTokenKind::string, p, end);
            afterWord = true;
            p = end;
            continue;
        }
        // 5. Character literals.
        if (grammar_.charLiterals && c == '\'') {
            const int end = charLiteralEnd(p);
            if (end > 0) {
                emit(CodeTokenKind::string, p, end);
                afterWord = true;
                p = end;
            } else {
                afterWord = false;
                ++p;
            }
            continue;
        }
        // 6. Quoted strings.
        const bool multi = grammar_.multilineQuotes.find(c) != std::u16string::npos;
        if (multi || grammar_.quotes.find(c) != std::u16string::npos) {
            int k = p + 1;
            bool closed = false, broken = false;
            while (k < n_) {
                const char16_t q = s_[k];
                if (q == '\\' && k + 1 < n_) {
                    k += 2;
                    continue;
                }
                if (q == c) {
                    ++k;
                    closed = true;
                    break;
                }
                if (q == '\n' && !multi) {
                    broken = true;
                    break;
                }
                ++k;
            }
            if (!closed && (broken || !multi)) {
                afterWord = false;
                ++p;  // the quote stays plain
                continue;
            }
            const int end = closed ? k : n_;
            emit(grammar_.colonKeys && colonAhead(end) ? CodeTokenKind::keyword : CodeTokenKind::string, p,
                 end);
            afterWord = true;
            p = end;
            continue;
        }
        // 7. Markup tags.
        if (grammar_.markupTags && c == '<' && p + 1 < n_) {
            int i = p + 1;
            if (s_[i] == '/') ++i;
            if (i < n_ && isAlpha(s_[i])) {
                ++i;
                while (i < n_ && (isAsciiWord(s_[i]) || s_[i] == ':' || s_[i] == '.' || s_[i] == '-')) ++i;
                emit(CodeTokenKind::keyword, p, i);
                afterWord = true;
                p = i;
                continue;
            }
        }
        // 8. At-words.
        if (grammar_.atWords && c == '@' && p + 1 < n_) {
            int i = p + 1;
            while (i < n_ && (isAsciiWord(s_[i]) || s_[i] == '-')) ++i;
            if (i > p + 1) {
                emit(CodeTokenKind::keyword, p, i);
                afterWord = true;
                p = i;
                continue;
            }
        }
        // 9. Hex colours.
        if (grammar_.hexColors && c == '#' && !afterWord) {
            int i = p + 1;
            while (i < n_ && i - p <= 9 && isHex(s_[i])) ++i;
            const int digits = i - p - 1;
            if (digits >= 3 && digits <= 8 && !(i < n_ && isAsciiWord(s_[i]))) {
                emit(CodeTokenKind::number, p, i);
                afterWord = true;
                p = i;
                continue;
            }
        }
        // 10. Numbers.
        if (!afterWord && (isDigit(c) || (c == '.' && p + 1 < n_ && isDigit(s_[p + 1])))) {
            const int end = numberEnd(p);
            if (end > p) {
                emit(CodeTokenKind::number, p, end);
                afterWord = true;
                p = end;
                continue;
            }
        }
        // 11. Words.
        if (isWordStart(c)) {
            const bool dashes = grammar_.colonKeys && !grammar_.markupTags;
            int end = p + 1;
            while (end < n_ && (isWordChar(s_[end]) || (dashes && s_[end] == '-'))) ++end;
            const View word = s_.substr(std::size_t(p), std::size_t(end - p));
            View lookup = word;
            char16_t lower[48];
            if (grammar_.caseInsensitive && word.size() <= 48) {
                for (std::size_t k = 0; k < word.size(); ++k) {
                    const char16_t w = word[k];
                    lower[k] = (w >= 'A' && w <= 'Z') ? char16_t(w + 32) : w;
                }
                lookup = View(lower, word.size());
            }
            if (grammar_.literals.contains(word) || grammar_.literals.contains(lookup)) {
                emit(CodeTokenKind::number, p, end);
            } else if (grammar_.keywords.contains(lookup)) {
                emit(CodeTokenKind::keyword, p, end);
            } else if (grammar_.colonKeys && colonAhead(end)) {
                emit(CodeTokenKind::keyword, p, end);
            }
            afterWord = true;
            p = end;
            continue;
        }
        // 12. Anything else is plain.
        afterWord = isDigit(c) || c == '.';
        ++p;
    }
    flushPlain(n_);
    return std::move(tokens_);
}

}  // namespace

std::optional<std::vector<CodeToken>> highlightCode(QStringView code,
                                                    const std::optional<QString>& language) {
    const Grammar* grammar = grammarFor(language);
    if (!grammar) return std::nullopt;
    Scanner scanner(View(reinterpret_cast<const char16_t*>(code.utf16()), std::size_t(code.size())),
                    *grammar);
    return scanner.run();
}

bool isKnownCodeLanguage(const QString& language) {
    return grammarFor(language) != nullptr;
}

const char* codeTokenKindName(CodeTokenKind kind) {
    switch (kind) {
        case CodeTokenKind::plain:
            return "plain";
        case CodeTokenKind::keyword:
            return "keyword";
        case CodeTokenKind::string:
            return "string";
        case CodeTokenKind::number:
            return "number";
        case CodeTokenKind::comment:
            return "comment";
    }
    return "plain";
}

QString describeCodeTokens(QStringView code, const std::vector<CodeToken>& tokens) {
    QStringList parts;
    for (const CodeToken& token : tokens) {
        QString text = code.mid(token.start, token.length).toString();
        text.replace(QLatin1Char('\n'), QLatin1String("\\n"));
        parts << QLatin1String(codeTokenKindName(token.kind)) + QLatin1Char('(') + text + QLatin1Char(')');
    }
    return parts.join(QLatin1Char(' '));
}

}  // namespace talemo::markdown
