// What a sample-source server tells its clients, the same whether it runs
// in this process or on behalf of one under Wine.
#include "sample_source_server.h"

namespace velmora {

std::string SampleSourceServer::host() const {
    return "127.0.0.1:" + std::to_string(port());
}

Endpoints SampleSourceServer::endpoints() const {
    const std::string here = host();
    Endpoints endpoints;
    for (std::string* entry :
         {&endpoints.weibo_api, &endpoints.baidu_board, &endpoints.toutiao_api,
          &endpoints.toutiao_search, &endpoints.douyin_creator, &endpoints.weibo_search,
          &endpoints.baidu_search, &endpoints.douyin_web, &endpoints.toutiao_web})
        *entry = here;
    endpoints.ca_file = ca_file();
    return endpoints;
}

bool SampleSourceServer::write_endpoints_ini(const std::filesystem::path& path) const {
    return save_endpoints(endpoints(), path);
}

}  // namespace velmora
