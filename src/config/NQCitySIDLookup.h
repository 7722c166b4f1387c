// The city table's two services for the record lines: importing the city
// list that ships with the application ("CityList.txt") into City_SID, and
// looking up the CDMA system id of a city, falling back to its province.
#pragma once

#include <QString>

class NQCitySIDLookup {
public:
    // Fills City_SID from the city list resource. Returns the number of
    // cities stored (0 when the list is missing or malformed).
    static int setSIDProvAndCity();
    // Imports a given city list text (the resource's format).
    static int importCityList(const QString& text);
    // The SID of the city, else of a row named like the province, else "".
    static QString getSIDProv(const QString& province, const QString& city);
    // The resource path of the city list.
    static QString cityListResource();
    // The resource path of the province list ("Provinces.plist": provinces
    // with their initials and cities, for the city picker).
    static QString provinceListResource();
};
