#pragma once

#include "index/VaultMount.h"
#include "window/CoalescedRefresh.h"

#include <QString>
#include <QWidget>

class QFrame;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace quillstone {

class EditorialCard;
class MountDropButton;
class ToggleSwitch;
class VaultViewModel;

// The left column: the mounted vaults (mount button and folder drop, the
// disconnected-volume banner, the empty state or the Global Repository and
// vault rows) above three small cards: OCR pacing, AI connect and the
// office network.
class PanelLeftVaultsView : public QWidget {
    Q_OBJECT

public:
    explicit PanelLeftVaultsView(VaultViewModel& vm, QWidget* parent = nullptr);

    // "12 PDF · 48 págs." / "12 PDF · 48 pgs."
    static QString countsLine(const VaultMount& vault);
    // The sum of every vault's documents, reachable or not, then " PDF".
    static QString totalLine(const std::vector<VaultMount>& vaults);

    void refresh();
    // Mounts the banner's vault again from its stored bookmark, else asks
    // for the folder.
    void reconnectVolumeAction(const VaultMount& vault);
    // What a drop on the mount button does with each dropped folder.
    void mountDroppedFolder(const QString& folderPath);

    MountDropButton* mountButton() const { return mountButton_; }
    QWidget* banner() const { return banner_; }
    QPushButton* reconnectButton() const { return reconnectButton_; }
    QWidget* emptyCard() const { return emptyCard_; }
    QPushButton* sampleButton() const { return sampleButton_; }
    QPushButton* globalRow() const { return globalRow_; }
    QLabel* globalTotalLabel() const { return globalTotal_; }
    QList<EditorialCard*> vaultRows() const { return vaultRows_; }
    QList<QPushButton*> unlinkButtons() const { return unlinkButtons_; }
    QPushButton* silentSegment() const { return silentSegment_; }
    QPushButton* maxSpeedSegment() const { return maxSpeedSegment_; }
    ToggleSwitch* aiSwitch() const { return aiSwitch_; }
    QPushButton* setupButton() const { return setupButton_; }
    ToggleSwitch* officeSwitch() const { return officeSwitch_; }
    QPushButton* showQRButton() const { return showQRButton_; }
    QLabel* pinLabel() const { return pinLabel_; }

public Q_SLOTS:
    void scheduleRefresh();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuildList();
    void refreshCards();

    VaultViewModel& vm_;
    CoalescedRefresh refreshLater_{this, [this] { refresh(); }};
    QString listSignature_;

    QScrollArea* scroll_ = nullptr;
    QWidget* list_ = nullptr;
    QVBoxLayout* listLayout_ = nullptr;
    QLabel* header_ = nullptr;
    MountDropButton* mountButton_ = nullptr;
    QWidget* banner_ = nullptr;
    QPushButton* reconnectButton_ = nullptr;
    QWidget* emptyCard_ = nullptr;
    QPushButton* sampleButton_ = nullptr;
    QPushButton* globalRow_ = nullptr;
    QLabel* globalTotal_ = nullptr;
    QList<EditorialCard*> vaultRows_;
    QList<QPushButton*> unlinkButtons_;

    QFrame* rule_ = nullptr;
    QFrame* pacingCard_ = nullptr;
    QLabel* pacingTitle_ = nullptr;
    QFrame* pacingSegments_ = nullptr;
    QPushButton* silentSegment_ = nullptr;
    QPushButton* maxSpeedSegment_ = nullptr;
    QFrame* aiCard_ = nullptr;
    QLabel* aiTitle_ = nullptr;
    ToggleSwitch* aiSwitch_ = nullptr;
    QPushButton* setupButton_ = nullptr;
    QFrame* officeCard_ = nullptr;
    QLabel* officeTitle_ = nullptr;
    ToggleSwitch* officeSwitch_ = nullptr;
    QPushButton* showQRButton_ = nullptr;
    QLabel* pinLabel_ = nullptr;
};

} // namespace quillstone
