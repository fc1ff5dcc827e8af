#pragma once

#include "platform/posix/common/unique_fd.h"

#include <string>

// One pseudo-terminal pair. The simulator talks on the master; clients open the slave by
// path. We keep a slave descriptor of our own so that a client closing the port does not
// leave the master hung up between runs.
class PseudoTerminal {
  public:
    // Opens a new pair: master non-blocking, slave in raw mode. False with a reason on failure.
    bool Open(std::string& error);
    // Closes both ends: a client that has the slave open sees a hang-up.
    void HangUp();

    // Lets go of our own slave descriptor, so that the master reports a hang-up once the
    // last client closes; Reattach takes it back.
    void DetachOwnSlave() { m_ownSlave.Reset(); }
    bool ReattachOwnSlave();

    // Suspends output from the slave side, so that a client's write cannot complete.
    bool StopSlaveOutput();
    // Bytes written by us that no client has read yet; -1 when unknown.
    int PendingForClient() const;

    int Master() const { return m_master.Get(); }
    const std::string& SlavePath() const { return m_slavePath; }

  private:
    posix_platform::UniqueFd m_master;
    posix_platform::UniqueFd m_ownSlave;
    std::string m_slavePath;
};
