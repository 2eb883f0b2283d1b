#include "wizard/CDlgStart.h"

#include "dv/sysinfo.h"
#include "identity/product.h"
#include "res/resource.h"
#include "startup/settings.h"
#include "ui/application.h"
#include "win32/window.h"
#include "wizard/CInstallDlg.h"
#include "wizard/layout.h"
#include "wizard/navigation.h"
#include "wizard/pages.h"
#include "wizard/the_settings.h"

#include <vector>

namespace {

// The list's cells are 18 x 12; the flag icons are loaded at 16 x 12 and the list stretches
// each into its cell.
constexpr int FlagWidth = 18;
constexpr int FlagHeight = 12;
constexpr int FlagIconWidth = 16;
constexpr ui::UINT ILC_COLOR24 = 0x18;

// The publisher's notice of the installer's own version resource; none without one.
std::wstring installer_copyright() {
    dv::FileVersionInfo info;
    info.request = dv::FileVersionInfo::LegalCopyright;
    dv::read_version_info(info);
    return info.legalCopyright;
}

} // namespace

CDlgStart::CDlgStart() : CWizardPage(wizard::StartPage) {}

bool CDlgStart::OnInitDialog() {
    CWizardPage::OnInitDialog();
    flagImages.Create(FlagWidth, FlagHeight, ILC_COLOR24, 8, 1);
    languageBox.SetImageList(&flagImages);

    int position = 0;
    int selected = -1;
    for (const wizard::OfferedLanguage& language : wizard::OfferedLanguages)
        AddLanguageItem(position, selected, language.index);

    // The list drops wider than the box when a native name needs it.
    std::vector<int> widths;
    for (int i = 0; i < languageBox.GetCount(); ++i) {
        ui::ComboItem item;
        item.mask = ui::CBEIF_TEXT;
        item.iItem = i;
        if (languageBox.GetItem(item))
            widths.push_back(languageBox.GetTextExtent(item.text).cx);
    }
    languageBox.SetDroppedWidth(static_cast<ui::UINT>(wizard::dropped_width(widths)));

    languageBox.SetCurSel(selected);
    return true;
}

void CDlgStart::AddLanguageItem(int& position, int& selected, dv::LanguageIndex language) {
    ui::ComboItem item;
    item.mask = ui::CBEIF_TEXT | ui::CBEIF_IMAGE | ui::CBEIF_SELECTEDIMAGE | ui::CBEIF_LPARAM;
    item.iItem = position++;
    item.text = dv::LanguageNativeName(language);
    item.iImage = item.iSelectedImage =
        flagImages.ReplaceIcon(-1, ui::LoadIcon(static_cast<ui::UINT>(wizard::flag_icon(language)),
                                                FlagIconWidth, FlagHeight));
    item.lParam = static_cast<ui::LPARAM>(language);
    const int inserted = languageBox.InsertItem(item);
    if (language == dv::CurrentLanguage())
        selected = inserted;
}

void CDlgStart::SetTexts() {
    std::wstring version;
    const PreviousInstall state = TheSettings().GetPreviousState(&version);
    const wizard::StartTexts texts = wizard::start_page_texts(state, version);
    const std::pair<int, std::wstring> controls[] = {
        {IDC_INFO, texts.info},
        {IDC_STATUS, texts.status},
        {IDC_LANGUAGE_PROMPT, dv::LoadText(IDS_SELECT_LANGUAGE)},
        // The template's line is a placeholder: without a notice in the version resource the
        // line stays empty rather than showing it.
        {IDC_COPYRIGHT, installer_copyright()},
    };
    wizard::set_item_texts(*this, controls);
}

void CDlgStart::DoDataExchange(ui::DataExchange& dx) {
    dx.Control(IDC_LANGUAGE, languageBox);
}

void CDlgStart::OnLanguageChange() {
    const int position = languageBox.GetCurSel();
    if (position == -1)
        return;
    ui::ComboItem item;
    item.mask = ui::CBEIF_LPARAM;
    item.iItem = position;
    if (!languageBox.GetItem(item))
        return;
    const auto language = static_cast<dv::LanguageIndex>(item.lParam);
    dv::SetLanguage(language);
    // The chosen language stays current: the texts fall back to English by themselves, and
    // the product is then recorded in the language the box shows, as the message promises.
    if (!dv::HasInstallerTexts(language))
        ui::MessageBox(dv::FormatText(IDS_INSTALLER_IN_ENGLISH, productWord()),
                       win32::MB_OK | win32::MB_ICONINFORMATION);
    if (ui::App* app = ui::App::Get()) {
        app->SetTitle(installerTitle(true));
        if (auto* frame = dynamic_cast<CInstallDlg*>(app->GetMainWnd()))
            frame->UpdateTexts();
    }
}

const ui::CommandTable* CDlgStart::GetCommands() const {
    static const ui::CommandMap<CDlgStart> map{
        {win32::CBN_SELCHANGE, IDC_LANGUAGE, &CDlgStart::OnLanguageChange},
    };
    return &map;
}
