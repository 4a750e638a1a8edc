#include "update/version_check.h"

#include "data/program_text.h"
#include "platform/ini_file.h"

namespace velmora {

VersionStep decide_version_step(RemoteConfig& config) {
    config.local_version = kLocalVersion;
    if (config.bb_id == config.local_version) return VersionStep::up_to_date;
    return config.qzgx == "1" ? VersionStep::forced : VersionStep::ask;
}

std::string version_question_title() {
    return VELMORA_GBK("更新提醒");
}

std::string version_question_text(const RemoteConfig& config) {
    return VELMORA_GBK("发现新版本：") + config.bb_id + VELMORA_GBK("，本地版本：") +
           config.local_version + VELMORA_GBK("，是否更新？");
}

std::filesystem::path version_note_path(const std::filesystem::path& data_folder) {
    return data_folder / std::filesystem::path(u8"配置") / std::filesystem::path(u8"软件配置.ini");
}

bool write_version_note(const std::filesystem::path& data_folder, const std::string& announced) {
    const std::filesystem::path path = version_note_path(data_folder);
    IniFile file = IniFile::load(path);
    if (!file.set_value(VELMORA_GBK("版本"), VELMORA_GBK("本地版本号"), announced)) return false;
    return file.save(path);
}

}  // namespace velmora
