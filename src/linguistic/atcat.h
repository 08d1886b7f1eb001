// Catalogue names that steer the analysis: the regions and the subjects
// whose places in a category path decide how far the document end reduces
// a theme's ancestors (atidoc.cc) and how many top names a query list
// leaves out (atathm.cc), and the roots of the two marked subtrees.
// Compared exactly, in this order.
#pragma once

inline constexpr const char* kAtcatRegions[] = {"Africa",        "Antartica",         "Arctic",
                                                "Atlantic area", "Caribbean",         "Central America",
                                                "Europe",        "Indian Ocean area", "Mediterranean",
                                                "Middle East",   "North America",     "Pacific Area",
                                                "South America", "life sciences",     "tools and hardware"};
inline constexpr const char* kAtcatSubjects[] = {"labor and unions",
                                                 "economics",
                                                 "food and agriculture",
                                                 "financial lending",
                                                 "financial institutions",
                                                 "taxes and tariffs",
                                                 "military",
                                                 "housekeeping and butlery",
                                                 "cartography",
                                                 "housewares",
                                                 "public sector industry",
                                                 "business services industry"};
inline constexpr const char* kAtcatAbstract = "abstract ideas and concepts";
inline constexpr const char* kAtcatGeography = "political geography";
