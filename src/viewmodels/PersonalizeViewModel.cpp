#include "viewmodels/PersonalizeViewModel.h"

#include "storage/SettingsService.h"
#include "system/StartupService.h"
#include "viewmodels/IDialogService.h"
#include "viewmodels/IThemeHelper.h"

const QStringList PersonalizeViewModel::RegionCodes = {QStringLiteral("cn"), QStringLiteral("ru"), QStringLiteral("ir")};

PersonalizeViewModel::PersonalizeViewModel(std::shared_ptr<IDialogService> dialogs, std::shared_ptr<SettingsService> settings,
                                           std::shared_ptr<StartupService> startup, std::shared_ptr<IThemeHelper> theme, QObject* parent)
    : ObservableObject(parent)
    , m_dialogs(std::move(dialogs))
    , m_settings(std::move(settings))
    , m_startup(std::move(startup))
    , m_theme(std::move(theme))
{}

PersonalizeViewModel::~PersonalizeViewModel() = default;
