#pragma once

#include <QString>

// The certificate authorities ToneBench's HTTPS requests accept besides the
// system's: the PEM file that TONEBENCH_EXTRA_CA_FILE names. It is meant for
// the maker's servers played on this computer (tbserver), whose throw-away
// authority exists only while that server runs and whose key never leaves
// it; scripts/run-local.sh sets the variable. Unset, as in a real
// deployment, only the system's authorities count. Certificate checks are
// never turned off here: an added authority is one more trust anchor, and a
// certificate it did not sign fails as before. The file is taken only when
// nobody else can change it: a regular file of this user's (or root's) that
// neither its group nor other users may write, of at most 1 MiB.
class TrustedAuthorities
{
public:
    TrustedAuthorities() = delete;

    // Adds the authorities of the named file to the process's default TLS
    // configuration, keeping the system's, so every request made afterwards
    // accepts certificates they signed. Returns how many were added: 0 when
    // the variable is unset or blank, or when the file is not taken or holds
    // no certificate (which is logged with the reason, and changes nothing);
    // a FIFO or a device is refused without waiting on it. GUI thread, after the
    // application object exists and before the first HTTPS request.
    static int addFromEnvironment();
};
