#pragma once

#include <QByteArray>
#include <QList>

#include <mutex>
#include <set>

// A channel relay box as a pseudo-terminal's device answers it (PtyDevice::respond). In the text protocol
// ("SKE") it takes "ON n", "OFF n" and a state query "STATE n" or "STATE1 n" (n hexadecimal, each ended by
// a carriage return) and answers "OK" or "DEVICEn ON"/"DEVICEn OFF" with CR LF. In the byte protocol it takes
// 02 '0'+n 01 (on), 02 '0'+n 00 (off) and 03 '0'+n (state) and answers the command byte and 1, or the state.
class CommutatorSimulator
{
public:
    explicit CommutatorSimulator(bool ske) : m_ske(ske) {}

    QByteArray operator()(const QByteArray &cmd)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_ske ? text(cmd) : bytes(cmd);
    }
    bool isOn(int channel)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_on.count(channel) > 0;
    }

private:
    QByteArray text(const QByteArray &cmd)
    {
        const QList<QByteArray> parts = cmd.trimmed().split(' ');
        if (parts.size() != 2)
            return {};
        bool ok = false;
        const int channel = parts[1].toInt(&ok, 16);
        if (!ok)
            return {};
        if (parts[0] == "ON")
            m_on.insert(channel);
        else if (parts[0] == "OFF")
            m_on.erase(channel);
        else if (parts[0].startsWith("STATE"))
            return "DEVICE" + parts[1] + (m_on.count(channel) ? " ON\r\n" : " OFF\r\n");
        else
            return {};
        return "OK\r\n";
    }
    QByteArray bytes(const QByteArray &cmd)
    {
        if (cmd.size() < 2)
            return {};
        const int channel = cmd.at(1) - '0';
        if (cmd.at(0) == 2 && cmd.size() >= 3) {
            if (cmd.at(2))
                m_on.insert(channel);
            else
                m_on.erase(channel);
            return QByteArray("\x02\x01", 2);
        }
        if (cmd.at(0) == 3)
            return QByteArray(1, 3) + QByteArray(1, m_on.count(channel) ? 1 : 0);
        return {};
    }

    bool m_ske;
    std::set<int> m_on;
    std::mutex m_mutex;
};
