#pragma once

// The sticker pack editor: creates a pack of stickers or custom emoji from files, or edits one of the
// user's own packs. Each file is uploaded on its own (one at a time) and shows its state in its row; the
// pack is saved with the fewest calls that bring the server's pack to what the editor shows.

#include <QCoroTask>
#include <QPointer>
#include <QSet>
#include <memory>
#include <optional>
#include <vector>

#include "core/contracts/sticker.gen.h"
#include "core/contracts/sticker_upload.gen.h"
#include "core/i18n/translator.h"
#include "core/state/clock.h"
#include "shared/widgets/kit/screen.h"

class QTimer;
class QScrollArea;
class QVBoxLayout;

namespace talemo::ui {
class Layer;
class InputGroup;
class AppButton;
class ClassicSwitch;
class ReorderableList;
class TextBox;
class ChromeButton;
class AppIcon;
class PhoneSheetButton;
}  // namespace talemo::ui

namespace talemo::expressions {

class StickerSheetHead;
class KeyedListRows;

// The distinct emoji of a text, at most 20.
QStringList parseStickerEmojis(const QString& text);
// What of a text is not emoji (letters, digits, signs), its grapheme clusters joined and trimmed.
QString stickerEmojiLetters(const QString& text);
// The distinct keywords of a comma-separated text (trimmed, lower case, one blank between words, at most
// 32 UTF-16 units each), at most 20.
QStringList parseStickerKeywords(const QString& text);
// The trimmed, lower-cased text when it is a valid emoji name (2 to 32 of a-z, а-я, ё, 0-9, _).
std::optional<QString> normalizeEmojiName(const QString& text);
// An emoji name proposed from a word (a file name without its extension).
std::optional<QString> emojiNameFromWord(const QString& word);
// `base`, or with "_2", "_3", ... (cut to 32 characters) until `taken` lacks it; adds the result to `taken`.
QString uniqueEmojiName(const QString& base, QSet<QString>& taken);

// The widths of two texts sharing one line 12 apart (`width` in all): their natural widths when both fit,
// else both narrowed by the same factor (rounded down; none when there is no room at all).
std::pair<int, int> shrinkPairWidths(int first, int second, int width);
// Seconds as a row's status line writes them: to a tenth, a whole number without decimals, with a decimal
// comma in Russian.
QString stickerSecondsText(double value, const QString& language);
// The status line of a row whose file the server refused.
QString stickerRefusalStatus(const i18n::Translator& tr, const contracts::StickerUploadError* error);
// The status line of a row whose file is ready: a vector animation of an emoji pack, a video (its length,
// or the changes its conversion made, which set `warning`) or a picture, with its size.
QString stickerReadyStatus(const i18n::Translator& tr, const contracts::StickerUploadReady& ready,
                           bool emojiPack, bool* warning);

enum class StickerRowStage { uploading, processing, ready, refused, failed };
enum class StickerLinkState { empty, checking, free, taken, malformed, unknown };

struct StickerPackEditorRequest {
    bool open = true;  // open the pack window on a created pack
    std::optional<contracts::StickerPackPayload> pack;
    bool pickFiles = false;
};

class StickerPackEditor : public ui::Screen {
public:
    // `phone`: the phone layout, shown in a sticker sheet.
    StickerPackEditor(std::optional<contracts::StickerPackPayload> pack, bool pickFiles, ui::Layer* layer,
                      QWidget* parent = nullptr, bool phone = false);
    ~StickerPackEditor() override;

    // Adds rows for local files (as many as fit) and starts their uploads.
    void addFiles(const QStringList& files);
    void setKind(const QString& kind);
    void removeRow(int index);
    // The row's menu (replace, remove) at `global`; none while a save runs.
    void openRowMenu(int index, QPoint global);
    void moveRow(int from, int to);
    void setIcon(int readyIndex);
    bool canSave() const;
    void save();

    struct RowView {
        QString fileName;
        StickerRowStage stage;
        QString status;
    };
    std::vector<RowView> rowsShown() const;
    bool busy() const { return busy_; }
    bool phone() const { return phone_; }
    StickerLinkState linkState() const { return linkState_; }
    const QString& kind() const { return kind_; }
    std::optional<QString> error() const { return error_; }

protected:
    void refresh() override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    struct Row;
    static QCoro::Task<> pumpTask(QPointer<StickerPackEditor> self);
    static QCoro::Task<> uploadTask(QPointer<StickerPackEditor> self, std::shared_ptr<Row> row);
    static QCoro::Task<> linkTask(QPointer<StickerPackEditor> self, QString name, int seq);
    static QCoro::Task<> saveTask(QPointer<StickerPackEditor> self);
    static QCoro::Task<contracts::StickerPackPayload> saveEdits(QPointer<StickerPackEditor> self,
                                                                contracts::StickerPackPayload pack,
                                                                std::vector<std::shared_ptr<Row>> ready,
                                                                QString shortName);
    // The file dialog (replacing one row's file when `replace` is given), or the gallery's pictures and
    // videos.
    static QCoro::Task<> pickTask(QPointer<StickerPackEditor> self, std::shared_ptr<Row> replace,
                                  bool gallery = false);
    // The rows `fresh` become the stickers the answer `pack` made for them (its last ones, in order).
    static void adoptMade(const std::vector<std::shared_ptr<Row>>& fresh,
                          const contracts::StickerPackPayload& pack);
    void onResult(const contracts::StickerUploadResult& result);
    void checkLink();
    void pump();
    void rebuildRows();
    QWidget* makeDesktopRow(const std::shared_ptr<Row>& row);
    QWidget* makePhoneRow(const std::shared_ptr<Row>& row);
    QVBoxLayout* makeFileTexts(Row& row, qreal nameSize, QWidget* box);
    // The desktop file list's column heads for the kind.
    void rebuildListHead();
    QString listHeadKind_;
    void updateRow(int index);
    // The row's status line, its tone and (for a ready file) the same text as its tooltip.
    QString statusOf(const Row& row, const std::optional<QString>& nameProblem, int* tone,
                     QString* tooltip = nullptr) const;
    std::vector<std::optional<QString>> nameProblems() const;
    std::shared_ptr<Row> effectiveIcon() const;
    // The chooser of the pack's icon among the ready rows, below the change action.
    void pickIcon();
    // The emoji picker of a row below its emoji field, searching for `query`; a pick joins the row's emoji.
    void pickEmoji(std::weak_ptr<Row> row, const QString& query);
    // A picked emoji joins the row's emoji (not twice, at most 20).
    void addRowEmoji(const std::weak_ptr<Row>& row, const QString& picked);
    // The phone form: a sheet with the clear entry (when the row has emoji) over the emoji picker.
    void pickEmojiInSheet(std::weak_ptr<Row> row, const QString& query);
    // Letters typed into a row's emoji field: its picker opens with them once the edit is applied.
    void emojiWords(std::weak_ptr<Row> row, const QString& letters);
    bool picking_ = false;
    bool emoji() const { return kind_ == u"emoji"; }
    int max() const { return emoji() ? 200 : 120; }
    contracts::StickerPayload previewOf(const Row& row) const;
    void close(std::optional<contracts::StickerPackPayload> result);

    std::optional<contracts::StickerPackPayload> pack_;
    QPointer<ui::Layer> layer_;
    bool phone_ = false;
    QString kind_;
    std::vector<std::shared_ptr<Row>> rows_;
    std::vector<std::shared_ptr<Row>> removed_;
    std::shared_ptr<Row> icon_;
    bool showAuthor_ = true;
    bool textColor_ = false;
    StickerLinkState linkState_ = StickerLinkState::empty;
    int linkSeq_ = 0;
    // The link is checked 300 ms after the last change, on the container's clock.
    std::unique_ptr<state::ClockTimer> linkTimer_;
    QString pendingLink_;
    int resultsListener_ = 0;
    bool busy_ = false;
    bool pumping_ = false;
    bool dragOver_ = false;
    std::optional<QString> error_;
    std::unique_ptr<KeyedListRows> rowList_;

    ui::TextBox* heading_ = nullptr;
    QWidget* kinds_ = nullptr;
    ui::ChromeButton* kindStickers_ = nullptr;
    ui::ChromeButton* kindEmoji_ = nullptr;
    ui::InputGroup* title_ = nullptr;
    ui::InputGroup* link_ = nullptr;
    ui::AppIcon* linkFree_ = nullptr;
    QWidget* listHead_ = nullptr;
    ui::ReorderableList* list_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* dropOutline_ = nullptr;
    ui::ChromeButton* drop_ = nullptr;
    class DropLine;
    DropLine* dropLine_ = nullptr;
    QWidget* iconRow_ = nullptr;
    ui::TextBox* iconText_ = nullptr;
    ui::ChromeButton* iconChange_ = nullptr;
    QWidget* iconPreview_ = nullptr;
    QWidget* textColorRow_ = nullptr;
    ui::ClassicSwitch* textColorSwitch_ = nullptr;
    ui::ClassicSwitch* authorSwitch_ = nullptr;
    ui::TextBox* errorText_ = nullptr;
    ui::AppButton* cancel_ = nullptr;
    ui::AppButton* saveButton_ = nullptr;
    ui::ChromeButton* closeButton_ = nullptr;
    // The phone layout's parts.
    QWidget* authorRow_ = nullptr;
    QWidget* gallery_ = nullptr;
    QWidget* files_ = nullptr;
    QWidget* note_ = nullptr;
    QWidget* phoneBar_ = nullptr;
    QVBoxLayout* phoneContent_ = nullptr;
    ui::PhoneSheetButton* phoneCancel_ = nullptr;
    ui::PhoneSheetButton* phoneSave_ = nullptr;
};

// Opens the editor (a dialog the barrier does not close; a sticker sheet 560 high in the phone shell). A
// created pack opens its window when `open` is set; returns the created pack, none when cancelled or when
// an existing pack was edited.
QCoro::Task<std::optional<contracts::StickerPackPayload>> showStickerPackEditor(
    QWidget* context, StickerPackEditorRequest request);

}  // namespace talemo::expressions
