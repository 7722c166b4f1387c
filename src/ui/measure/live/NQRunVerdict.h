// What the stored result rows of one run say once it has ended: a live
// screen's end (its title item, status line and alert) tells this, so that
// a run whose rows all failed, or that stored none, never reads as done.
//
// One rule per result table for a failed row: a state other than "1"
// (rate, page, DNS and traceroute rows), no answered echo (ping), no
// average in either direction (FTP), never ready to play (video: no traffic
// figure and no rate), no rate (speed-test rows).
// A run failed when it stored no row, or when every row it stored failed.
// Main thread only (the database's owner).
#pragma once

class NQRunVerdict {
public:
    // Reads the rows that carry the run's id.
    static NQRunVerdict ofRun(int taskId);

    int rows() const { return m_rows; }
    int failedRows() const { return m_failed; }
    // No row, or no row that did not fail.
    bool failed() const { return m_rows == 0 || m_failed == m_rows; }

private:
    int m_rows = 0;
    int m_failed = 0;
};
