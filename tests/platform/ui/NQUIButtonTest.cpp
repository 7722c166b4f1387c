#include "platform/ui/NQUIButton.h"

#include <gtest/gtest.h>

// One handler serves several buttons and tells them apart by their value.
TEST(NQUIButton, CarriesItsValueToASharedClickHandler)
{
    NQUIButton first(QStringLiteral("2024-05-01"));
    NQUIButton second;
    EXPECT_FALSE(first.userInfo().isValid());
    first.setUserInfo(QVariantMap{{"planId", 7}});
    second.setUserInfo(QVariantMap{{"planId", 9}});

    QList<int> clicked;
    for (NQUIButton* button : {&first, &second})
        QObject::connect(button, &QPushButton::clicked, [&clicked, button] {
            clicked << button->userInfo().toMap().value("planId").toInt();
        });
    second.click();
    first.click();
    EXPECT_EQ(clicked, (QList<int>{9, 7}));
    EXPECT_EQ(first.text(), "2024-05-01");
}
