/* A first look at the library: errors and data types. */
#include <stdio.h>

#include <zel/zel.h>

int main(void) {
    static const int32_t types[] = {ZEL_UNSIGNED_CHAR, ZEL_SIGNED_SHORT, ZEL_FLOAT, ZEL_COLOR};
    size_t i;

    for (i = 0; i < sizeof types / sizeof types[0]; ++i) {
        int32_t t = types[i];
        printf("%-18s %d byte(s) x %d band(s), range %g .. %g\n", zel_DataTypeNameFromInt(t),
               ZEL_DataTypeToBytes(t), ZEL_DataTypeToBands(t), ZEL_MinimumDataValue(t),
               ZEL_MaximumDataValue(t));
    }

    if (!ZEL_VerifyDataType(3)) printf("data type 3: error %d \"%s\"\n", ZEL_GetErrorNumber(),
                                       ZEL_GetErrorMessage());
    return 0;
}
