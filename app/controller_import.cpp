/*
 * Import commands refuse through notAvailable(), but the getters still convert the stored JSON
 * members into Qt variant types for the caller.
 */
#include "controller.h"

// Not built yet: each member refuses visibly rather than pretending to succeed.
void Controller::previewCsv(const QString &, const QString &, bool) { notAvailable(); }
void Controller::applyImport() { notAvailable(); }
void Controller::pauseImport() { notAvailable(); }
void Controller::loadImportHistory() { notAvailable(); }
void Controller::openImport(const QString &) { notAvailable(); }
void Controller::controlImport(const QString &) { notAvailable(); }
void Controller::reconcileImport() { notAvailable(); }
// The map is a converted copy, so editing it does not alter m_importJob; an empty job gives an
// empty map.
QVariantMap Controller::importPreview() const { return m_importJob.toVariantMap(); }
QVariantList Controller::importHistory() const { return m_importHistory.toVariantList(); }
// Stays empty even when m_importJob holds data, so it does not follow importPreview().
QStringList Controller::importActions() const { return {}; }
QVariantMap Controller::importReconciliation() const { return m_importReconciliation.toVariantMap(); }
