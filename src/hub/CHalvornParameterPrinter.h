// The parameter dump record that every model owns, reached by the PrintParam hub command. With
// sub-modules (LegacySubModulesEnabled) it hands the command on to each loaded sub-plug-in; these
// products switch sub-modules off, so the dump shows, writes and sends nothing and leaves the
// model unchanged.
#pragma once

class CHalvornModel;

class CHalvornParameterPrinter {
public:
    explicit CHalvornParameterPrinter(CHalvornModel* pModel) : m_pModel(pModel) {}

    void PrintParameters();

    CHalvornModel* GetModel() const { return m_pModel; }

private:
    CHalvornModel* m_pModel;  // not owned: the model owns the printer
};
