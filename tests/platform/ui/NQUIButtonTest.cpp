/*
 * Puts two buttons in a shown window, attaches a different map to each, and checks that clicking a
 * button reads back that button's own map.
 */
#include "UserInput.h"

#include "platform/ui/NQUIButton.h"

#include <QVBoxLayout>

#include <gtest/gtest.h>

// One handler serves several buttons and tells them apart by their value.
TEST(NQUIButton, CarriesItsValueToASharedClickHandler)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* first = new NQUIButton(QStringLiteral("2024-05-01"));
    auto* second = new NQUIButton;
    layout->addWidget(first);
    layout->addWidget(second);
    window.resize(320, 120);
    window.show();
    EXPECT_FALSE(first->userInfo().isValid());
    first->setUserInfo(QVariantMap{{"planId", 7}});
    second->setUserInfo(QVariantMap{{"planId", 9}});

    QList<int> clicked;
    // The pointer is captured by value, so each connection keeps its own button after the loop
    // variable is gone.
    for (NQUIButton* button : {first, second})
        QObject::connect(button, &QPushButton::clicked, [&clicked, button] {
            clicked << button->userInfo().toMap().value("planId").toInt();
        });
    // Clicking in reverse order of creation must log 9 before 7, so the list proves which button
    // was read, not just that two clicks arrived.
    EXPECT_TRUE(plenvix::test::clickReaches(second));
    EXPECT_TRUE(plenvix::test::clickReaches(first));
    EXPECT_EQ(clicked, (QList<int>{9, 7}));
    EXPECT_EQ(first->text(), "2024-05-01");
}
