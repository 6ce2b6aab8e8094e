#include "controller.h"

// Not built yet: each member refuses visibly rather than pretending to succeed.
void Controller::queryReport(const QString &, const QString &, const QString &, const QString &, const QString &, const QString &, const QString &, const QString &) { notAvailable(); }
void Controller::loadMoreReport() { notAvailable(); }
void Controller::downloadReport(const QString &) { notAvailable(); }
QVariantList Controller::reportRows() const { return m_reportRows.toVariantList(); }
QVariantMap Controller::reportTotals() const { return {}; }
bool Controller::reportHasMore() const { return false; }
