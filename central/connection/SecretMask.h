#pragma once
// Passwords out of every text shown or logged. libpq quotes pieces of a connection string
// in its errors ("missing "=" after "..."", and the like), and a string written by hand may
// carry a password; whatever text goes to the Errors log, a dialog or stderr passes here.

#include <string>
#include <vector>

inline constexpr const char* kPasswordMask = "********";

// The passwords a libpq connection string carries: "password=..." values (quoted or not)
// and the password of a URI ("postgresql://user:secret@host/db").
std::vector<std::string> ConnPasswords(const std::string& conninfo);

// `text` with every password of `conninfo` masked, every "password=..." value masked, and
// every quoted piece of `conninfo` that reaches into a password masked.
std::string MaskPasswords(const std::string& text, const std::string& conninfo);

// The connection string without its passwords (key/value form: the pair is dropped; URI:
// the ":secret" part). `removed` is set when there was one.
std::string WithoutPassword(const std::string& conninfo, bool* removed = nullptr);
