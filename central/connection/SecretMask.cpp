#include "SecretMask.h"

#include <cctype>

namespace {

bool IsSpace(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// One "keyword = value" pair of a key/value connection string, as libpq reads it.
struct Pair {
    std::size_t begin = 0, end = 0;           // the whole pair
    std::size_t valueBegin = 0, valueEnd = 0; // the value as written (quotes included)
    std::string key, value;                   // value unquoted
};

// The pairs that can be read; stops at the first thing that is no pair, where libpq would
// fail too. `rest` is where reading stopped (the string's size when it read all).
std::vector<Pair> Pairs(const std::string& s, std::size_t& rest) {
    std::vector<Pair> out;
    std::size_t i = 0;
    for (;;) {
        while (i < s.size() && IsSpace(s[i]))
            ++i;
        rest = i;
        if (i >= s.size())
            return out;
        Pair p;
        p.begin = i;
        while (i < s.size() && !IsSpace(s[i]) && s[i] != '=')
            p.key.push_back(s[i++]);
        while (i < s.size() && IsSpace(s[i]))
            ++i;
        if (i >= s.size() || s[i] != '=')
            return out;
        ++i;
        while (i < s.size() && IsSpace(s[i]))
            ++i;
        p.valueBegin = i;
        if (i < s.size() && s[i] == '\'') {
            ++i;
            bool closed = false;
            while (i < s.size()) {
                if (s[i] == '\\' && i + 1 < s.size()) {
                    p.value.push_back(s[i + 1]);
                    i += 2;
                } else if (s[i] == '\'') {
                    ++i;
                    closed = true;
                    break;
                } else {
                    p.value.push_back(s[i++]);
                }
            }
            if (!closed) {
                p.valueEnd = p.end = s.size();
                out.push_back(p); // an unterminated password is still a password
                rest = p.begin;
                return out;
            }
        } else {
            while (i < s.size() && !IsSpace(s[i])) {
                if (s[i] == '\\' && i + 1 < s.size())
                    ++i;
                p.value.push_back(s[i++]);
            }
        }
        p.valueEnd = p.end = i;
        out.push_back(p);
    }
}

bool IsUri(const std::string& s) {
    std::size_t i = 0;
    while (i < s.size() && IsSpace(s[i]))
        ++i;
    return s.compare(i, 13, "postgresql://") == 0 || s.compare(i, 11, "postgres://") == 0;
}

// The ":secret" of "scheme://user:secret@host": [begin, end) of the secret.
bool UriSecret(const std::string& s, std::size_t& begin, std::size_t& end) {
    const std::size_t scheme = s.find("://");
    if (scheme == std::string::npos)
        return false;
    const std::size_t authority = scheme + 3;
    const std::size_t at = s.find('@', authority);
    const std::size_t slash = s.find_first_of("/?", authority);
    if (at == std::string::npos || (slash != std::string::npos && slash < at))
        return false;
    const std::size_t colon = s.find(':', authority);
    if (colon == std::string::npos || colon > at)
        return false;
    begin = colon + 1;
    end = at;
    return true;
}

std::string PercentDecoded(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() &&
            std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            out.push_back(static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16)));
            i += 2;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

void ReplaceAll(std::string& text, const std::string& what) {
    if (what.empty())
        return;
    for (std::size_t at = text.find(what); at != std::string::npos;
         at = text.find(what, at + std::string(kPasswordMask).size()))
        text.replace(at, what.size(), kPasswordMask);
}

} // namespace

std::vector<std::string> ConnPasswords(const std::string& conninfo) {
    std::vector<std::string> out;
    if (IsUri(conninfo)) {
        std::size_t b = 0, e = 0;
        if (UriSecret(conninfo, b, e) && e > b) {
            const std::string raw = conninfo.substr(b, e - b);
            out.push_back(PercentDecoded(raw));
            out.push_back(raw);
        }
        const std::size_t key = conninfo.find("password=");
        if (key != std::string::npos) {
            const std::size_t v = key + 9;
            out.push_back(conninfo.substr(v, conninfo.find('&', v) - v));
        }
        return out;
    }
    std::size_t rest = 0;
    for (const Pair& p : Pairs(conninfo, rest))
        if (p.key == "password" && !p.value.empty()) {
            out.push_back(p.value);
            out.push_back(conninfo.substr(p.valueBegin, p.valueEnd - p.valueBegin));
        }
    return out;
}

std::string MaskPasswords(const std::string& text, const std::string& conninfo) {
    std::string out = text;
    // A quoted connection string in the text: whatever follows its password keyword may be
    // the password, however it was written.
    for (std::size_t open = out.find('"'); open != std::string::npos;) {
        const std::size_t close = out.find('"', open + 1);
        if (close == std::string::npos)
            break;
        const std::size_t key = out.find("password", open + 1);
        std::size_t next = close + 1;
        if (key != std::string::npos && key < close) {
            const std::string masked = std::string("=") + kPasswordMask;
            out.replace(key + 8, close - key - 8, masked);
            next = key + 8 + masked.size() + 1;
        }
        open = out.find('"', next);
    }
    for (const std::string& secret : ConnPasswords(conninfo))
        ReplaceAll(out, secret);
    // A string libpq could not read may hold a password it quotes only in part: every quoted
    // piece of the message found in the string from its first "password" on is masked.
    const std::size_t key = conninfo.find("password");
    if (key != std::string::npos) {
        const std::string tail = conninfo.substr(key + 8);
        for (std::size_t open = out.find('"'); open != std::string::npos;) {
            const std::size_t close = out.find('"', open + 1);
            if (close == std::string::npos)
                break;
            const std::string piece = out.substr(open + 1, close - open - 1);
            const bool secret = !piece.empty() && tail.find(piece) != std::string::npos &&
                                piece != "=" && piece != "password";
            if (secret)
                out.replace(open + 1, piece.size(), kPasswordMask);
            const std::size_t after =
                open + 1 + (secret ? std::string(kPasswordMask).size() : piece.size()) + 1;
            open = out.find('"', after);
        }
    }
    // Any "password=value" the text itself carries (a connection string echoed whole).
    for (std::size_t at = out.find("password="); at != std::string::npos;
         at = out.find("password=", at + 1)) {
        const std::size_t v = at + 9;
        std::size_t end = v;
        if (end < out.size() && out[end] == '\'') {
            end = out.find('\'', end + 1);
            end = end == std::string::npos ? out.size() : end + 1;
        } else {
            while (end < out.size() && !IsSpace(out[end]) && out[end] != '&' && out[end] != '"')
                ++end;
        }
        if (out.compare(v, end - v, kPasswordMask) != 0)
            out.replace(v, end - v, kPasswordMask);
    }
    return out;
}

std::string WithoutPassword(const std::string& conninfo, bool* removed) {
    if (removed)
        *removed = false;
    std::string out = conninfo;
    if (IsUri(conninfo)) {
        std::size_t b = 0, e = 0;
        if (UriSecret(out, b, e)) {
            out.erase(b - 1, e - b + 1);
            if (removed)
                *removed = true;
        }
        const std::size_t key = out.find("password=");
        if (key != std::string::npos) {
            std::size_t end = out.find('&', key);
            std::size_t begin = key;
            if (end != std::string::npos)
                ++end;
            else if (begin > 0 && (out[begin - 1] == '&' || out[begin - 1] == '?'))
                --begin;
            out.erase(begin, end == std::string::npos ? std::string::npos : end - begin);
            if (removed)
                *removed = true;
        }
        return out;
    }
    std::size_t rest = 0;
    const std::vector<Pair> pairs = Pairs(conninfo, rest);
    for (auto p = pairs.rbegin(); p != pairs.rend(); ++p) {
        if (p->key != "password")
            continue;
        std::size_t end = p->end;
        while (end < out.size() && IsSpace(out[end]))
            ++end;
        out.erase(p->begin, end - p->begin);
        if (removed)
            *removed = true;
    }
    while (!out.empty() && IsSpace(out.back()))
        out.pop_back();
    return out;
}
