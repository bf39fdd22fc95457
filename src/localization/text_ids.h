// The texts the program shows, by string number, with their built-in (Russian) defaults.
// A language pack translates them by number; lang/ru.xml repeats these defaults as its
// "ru" language.
#pragma once

#include <cstdint>

namespace sfx::texts {

// The number is the lookup key in every pack and the default is what Text() falls back to, so
// changing a number detaches the existing translations. Where a default has placeholders, a
// translation must keep their kinds in the same order, because FormatText hands out arguments from
// left to right.
struct TextId {
  int32_t Number;
  const char16_t* Default;
};

inline constexpr TextId kPackageDamaged{1, u"Архив повреждён, распаковка невозможна."};
inline constexpr TextId kChooseFolderTitle{4, u"Выберите папку для распаковки"};
inline constexpr TextId kError{5, u"Ошибка"};
inline constexpr TextId kExtractingFile{10, u"Сейчас распаковывается (%d/%d): %s"};
inline constexpr TextId kOverwriteQuestion{11, u"Файл %s существует.\r\n\r\nПерезаписать?"};
inline constexpr TextId kChecksumQuestion{
    12, u"Не совпадает контрольная сумма для файла %s.\r\n\r\nРаспаковать файл?"};
inline constexpr TextId kCancelledByUser{13, u"Распаковка отменена пользователем."};
inline constexpr TextId kUnexpectedError{14, u"Unexpected error %d"};
inline constexpr TextId kExitQuestion{21, u"Выйти из программы установки?"};
inline constexpr TextId kExitTitle{22, u"Отмена установки"};
inline constexpr TextId kWelcomeHeading{23, u"Вас приветствует мастер установки %s"};
inline constexpr TextId kWindowCaption{24, u"Установка - %s"};
inline constexpr TextId kExtractionHeading{27, u"Установка %s"};
inline constexpr TextId kInstallationComplete{28, u"Установка завершена!"};
inline constexpr TextId kWelcomeText{
    30,
    u"Программа установит %s на Ваш компьютер.\r\n\r\nРекомендуется закрыть все прочие приложения "
    u"перед тем, как продолжить.\r\n\r\nНажмите \"Далее\" чтобы продолжить, или \"Отмена\" чтобы "
    u"выйти из программы установки."};
inline constexpr TextId kDetailsHeading{31, u"Регистрация %s"};
inline constexpr TextId kPackageCheckHeading{32, u"Проверка содержимого пакета"};
inline constexpr TextId kServerUnreachable{
    45, u"Ошибка связи с сервером. Проверьте интернет-соединение."};
// Texts of our own beyond the ones above: what the window says while it works, and the names
// that screen readers read for controls without a text of their own.
inline constexpr TextId kStopping{52, u"Остановка распаковки..."};
inline constexpr TextId kStoppedSummary{
    53, u"Записано файлов: %d. Ни один файл не остался записанным наполовину."};
inline constexpr TextId kPercentDone{54, u"Выполнено: %d%%"};
inline constexpr TextId kCheckPassed{55, u"Пакет проверен."};
inline constexpr TextId kLogoName{56, u"Логотип программы установки"};
inline constexpr TextId kDescriptionName{57, u"Описание"};
inline constexpr TextId kLogName{58, u"Журнал установки"};
inline constexpr TextId kItemProgressName{59, u"Ход распаковки текущего файла"};
inline constexpr TextId kArchiveProgressName{60, u"Общий ход установки"};
inline constexpr TextId kBrowseButton{100007, u"Обзор"};
inline constexpr TextId kOpenFolderButton{100015, u"Открыть папку"};
inline constexpr TextId kComplaintButton{100017, u"Пожаловаться на содержимое"};
inline constexpr TextId kCloseButton{100021, u"Закрыть"};
inline constexpr TextId kCancelButton{100023, u"Отмена"};
inline constexpr TextId kPackageUnusableText{
    100037, u"Распаковка невозможна по причине повреждения или блокировки Файла."};
inline constexpr TextId kPackageUnusableTitle{100038, u"Ошибка распаковки."};
inline constexpr TextId kBackButton{100039, u"Назад"};
inline constexpr TextId kNextButton{100045, u"Далее"};
inline constexpr TextId kPackageCheckNotice{100053,
                                            u"Проверка пакета, подождите несколько секунд..."};
inline constexpr TextId kFolderNotice{
    100054,
    u"Установка будет произведена в следующую папку. Для выбора другой папки нажмите \"Обзор\"."};
inline constexpr TextId kFinishNotice{
    100055,
    u"Теперь вы можете открыть папку с установленными файлами.\r\n\r\nЕсли содержимое "
    u"установочного пакета не соответствует заявленному, пожалуйста сообщите нам об этом при "
    u"помощи кнопки \"Пожаловаться на содержимое\"."};
inline constexpr TextId kPackageCheckLabel{100056, u"Проверка содержимого пакета:"};
inline constexpr TextId kRunProgramCheckBox{100057, u"Запустить установленную программу"};
inline constexpr TextId kInstallCompleteLabel{100058, u"Процесс установки завершён"};

// The terminal wizard's own texts, where the window's speak of buttons and clicks.
inline constexpr TextId kTerminalWelcomeText{
    100101,
    u"Программа установит %s на Ваш компьютер.\r\n\r\nРекомендуется закрыть все прочие приложения "
    u"перед тем, как продолжить.\r\n\r\nНажмите Enter, чтобы продолжить, или Ctrl+C, чтобы выйти "
    u"из программы установки."};
inline constexpr TextId kTerminalFolderNotice{
    100102,
    u"Установка будет произведена в папку, указанную ниже. Её можно изменить прямо в строке "
    u"(Tab дополняет имена папок); Enter подтверждает выбор."};
inline constexpr TextId kTerminalFinishNotice{
    100103,
    u"Теперь вы можете открыть папку с установленными файлами.\r\n\r\nЕсли содержимое "
    u"установочного пакета не соответствует заявленному, пожалуйста, сообщите нам об этом: "
    u"нажмите R."};
inline constexpr TextId kTerminalCancelled{
    100104, u"Установка отменена. Записано файлов: %d; ни один файл не остался недописанным."};
inline constexpr TextId kTerminalMore{100105, u"-- Далее: нажмите Enter --"};
inline constexpr TextId kTerminalConfirmTitle{100106, u"Подтверждение"};
inline constexpr TextId kTerminalYes{100107, u"Да"};
inline constexpr TextId kTerminalNo{100108, u"Нет"};
inline constexpr TextId kTerminalNoToAll{100109, u"Нет для всех"};
inline constexpr TextId kTerminalYesToAll{100110, u"Да для всех"};

// Every text above, for checks over all of them.
inline constexpr TextId kAll[] = {
    kPackageDamaged,
    kChooseFolderTitle,
    kError,
    kExtractingFile,
    kOverwriteQuestion,
    kChecksumQuestion,
    kCancelledByUser,
    kUnexpectedError,
    kExitQuestion,
    kExitTitle,
    kWelcomeHeading,
    kWindowCaption,
    kExtractionHeading,
    kInstallationComplete,
    kWelcomeText,
    kDetailsHeading,
    kPackageCheckHeading,
    kServerUnreachable,
    kStopping,
    kStoppedSummary,
    kPercentDone,
    kCheckPassed,
    kLogoName,
    kDescriptionName,
    kLogName,
    kItemProgressName,
    kArchiveProgressName,
    kBrowseButton,
    kOpenFolderButton,
    kComplaintButton,
    kCloseButton,
    kCancelButton,
    kPackageUnusableText,
    kPackageUnusableTitle,
    kBackButton,
    kNextButton,
    kPackageCheckNotice,
    kFolderNotice,
    kFinishNotice,
    kPackageCheckLabel,
    kRunProgramCheckBox,
    kInstallCompleteLabel,
    kTerminalWelcomeText,
    kTerminalFolderNotice,
    kTerminalFinishNotice,
    kTerminalCancelled,
    kTerminalMore,
    kTerminalConfirmTitle,
    kTerminalYes,
    kTerminalNo,
    kTerminalNoToAll,
    kTerminalYesToAll,
};

}  // namespace sfx::texts
