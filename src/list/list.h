// list.h -- the member listings: the extractor's short and verbose tables
// (-l, -v) and the Lorvane detail-listing personality.
#pragma once

#include <cstdint>

#include "archive/archive.h"

int list_members();
int16_t permille_ratio(uint32_t uncompressed, uint32_t compressed);
void print_member_name();
uint32_t extra_field_ea_size(const unsigned char* extra, uint16_t length);
int country_date_order();

// Lorvane, the detail-listing personality.
int parse_detail_options(int* argc, char*** argv);
int detail_archive_header();
int detail_list_members();
