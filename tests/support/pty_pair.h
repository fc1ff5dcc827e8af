#pragma once

#include <string>
#include <vector>

// A pseudo-terminal pair in raw mode. The test plays the far side on the master; the slave is
// the port under test, reachable through links made with LinkAt. Both sides close at scope
// end, and the links go.
class PtyPair {
  public:
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    bool Valid() const { return m_master >= 0 && m_slave >= 0; }
    int Master() const { return m_master; }
    // An own descriptor of the slave, open all along so that the pair stays usable between
    // opens of the port.
    int Slave() const { return m_slave; }
    const std::string& SlavePath() const { return m_slavePath; }

    // The far side goes away: the slave side hangs up.
    void CloseMaster();
    // A symbolic link at `path` to the slave; false when it cannot be made.
    bool LinkAt(const std::string& path);
    // Writes all of `bytes` to the master.
    bool SendFromMaster(const std::string& bytes);
    // What arrives at the master within `milliseconds`, up to `limit` bytes.
    std::string ReceiveAtMaster(std::size_t limit, int milliseconds);

  private:
    int m_master = -1;
    int m_slave = -1;
    std::string m_slavePath;
    std::vector<std::string> m_links;
};
