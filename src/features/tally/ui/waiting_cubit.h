#pragma once

#include "data/models/tally.h"

#include <QCoroTask>
#include <QObject>

#include <memory>
#include <string>
#include <vector>

namespace veltrix {

class TallyRepository;

// The outbox entries of one linked company that the service has not sent into
// Tally yet. The summary under the company and its dialog share one holder; it
// loads once when made, and again after every action in the dialog. A failed
// load keeps the list as it was, without a message.
class WaitingCubit : public QObject {
    Q_OBJECT

public:
    WaitingCubit(TallyRepository &repository, std::string companyId, QObject *parent = nullptr);
    ~WaitingCubit() override;

    const std::vector<TallyOutboxRow> &rows() const { return m_rows; }
    const std::string &companyId() const { return m_companyId; }
    TallyRepository &repository() const { return m_repository; }

    QCoro::Task<> load();
    // After close() nothing is published any more, also not by a load still running.
    void close();
    bool isClosed() const { return !m_alive || !*m_alive; }

Q_SIGNALS:
    void rowsChanged(const std::vector<veltrix::TallyOutboxRow> &rows);

private:
    TallyRepository &m_repository;
    std::string m_companyId;
    std::vector<TallyOutboxRow> m_rows;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace veltrix
