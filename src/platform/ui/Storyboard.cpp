#include "platform/ui/Storyboard.h"

#include "platform/ui/NavigationController.h"
#include "platform/ui/ViewController.h"

#include <QDebug>
#include <map>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcStoryboard, "plenvix.ui")

Storyboard& Storyboard::storyboardWithName(const QString& name)
{
    static std::map<QString, std::unique_ptr<Storyboard>> boards;
    auto it = boards.find(name);
    if (it == boards.end())
        it = boards.emplace(name, std::unique_ptr<Storyboard>(new Storyboard(name))).first;
    return *it->second;
}

void Storyboard::registerViewController(const QString& identifier, Factory factory)
{
    m_factories.insert(identifier, std::move(factory));
}

void Storyboard::registerSegue(const QString& segueIdentifier, const QString& destinationIdentifier,
                               SegueKind kind)
{
    m_segues.insert(segueIdentifier, Segue{destinationIdentifier, kind});
}

QStringList Storyboard::identifiers() const
{
    QStringList list = m_factories.keys();
    list.sort();
    return list;
}

void Storyboard::clear()
{
    m_factories.clear();
    m_segues.clear();
    m_initial.clear();
}

std::shared_ptr<ViewController> Storyboard::instantiateViewControllerWithIdentifier(const QString& identifier)
{
    const auto it = m_factories.constFind(identifier);
    if (it == m_factories.constEnd() || !*it) {
        qCWarning(lcStoryboard) << "Storyboard" << m_name << ": no screen with the identifier" << identifier;
        return nullptr;
    }
    std::shared_ptr<ViewController> controller = (*it)();
    if (controller) {
        controller->m_storyboardName = m_name;
        controller->m_storyboardIdentifier = identifier;
    }
    return controller;
}

std::shared_ptr<ViewController> Storyboard::instantiateInitialViewController()
{
    if (m_initial.isEmpty())
        return nullptr;
    return instantiateViewControllerWithIdentifier(m_initial);
}

bool Storyboard::performSegue(ViewController* source, const QString& segueIdentifier, const QVariant& sender)
{
    const auto it = m_segues.constFind(segueIdentifier);
    if (!source || it == m_segues.constEnd()) {
        qCWarning(lcStoryboard) << "Storyboard" << m_name << ": no segue with the identifier" << segueIdentifier;
        return false;
    }
    std::shared_ptr<ViewController> destination = instantiateViewControllerWithIdentifier(it->destination);
    if (!destination)
        return false;
    StoryboardSegue segue(segueIdentifier, source, destination);
    source->prepareForSegue(segue, sender);
    NavigationController* navigation = qobject_cast<NavigationController*>(source);
    if (!navigation)
        navigation = source->navigationController();
    if (it->kind == SegueKind::Push && navigation)
        navigation->pushViewController(destination, true);
    else
        source->presentViewController(destination, true);
    return true;
}
